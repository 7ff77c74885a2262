"""The Debian package that cpack writes beside the release archive.

deb.py changelog
    The newest entry of release/deb/changelog is of the project's version.
deb.py copyright
    release/deb/copyright gives the project's files under LICENSE's licence, with its text and its
    copyright holder.
deb.py contents DEB ARCHIVE BUILD
    The package DEB, of the build folder BUILD, holds the archive's programs and texts where Debian
    puts them, with the changelog and lintian's overrides; its entries are root's and carry the
    archive's time; its md5sums, Installed-Size, Built-Using and Static-Built-Using are right, the
    last two as the linker's trace of the links names the sources; its copyright file is
    release/deb/copyright and a paragraph for the programs whose text is the archive's notice.
deb.py current DEB...
    After apt-get update: the glibc and gcc-N that each package was built with are the newest
    that apt offers for its architecture.
deb.py install DEB
    As root: apt-get installs the package, its programs run from the PATH, man and whatis find
    their pages; apt-get remove then leaves none of its files.
"""

import gzip
import hashlib
import io
import os
import re
import shutil
import sys
import tarfile
import tempfile

from linked import debian_sources, fields, names_programs, notice_entries, traced
from common import (HERE, LOCALES, PROGRAMS, ROOT, RUNS, bounded, man_env, one_line, processors,
                    project, readelf, rendered_name)

DEBIAN = os.path.join(ROOT, "release", "deb")
NAME = "stackgen"
# The processors by their Debian names, which the archives' names hold (release/processors.txt).
ARCHITECTURES = {p["debian"] for p in processors()}
FIELDS = ["Package", "Version", "Architecture", "Maintainer", "Installed-Size", "Built-Using",
          "Static-Built-Using", "Section", "Priority", "Multi-Arch", "Description"]
# (path in the package, where its content comes from: the archive's folder or release/deb/, and
# whether the package holds it compressed with gzip -9n)
FILES = [("usr/bin/stackgen", ("archive", "bin/stackgen"), False),
         ("usr/bin/sqsearch", ("archive", "bin/sqsearch"), False),
         ("usr/share/man/man1/stackgen.1.gz", ("archive", "share/man/man1/stackgen.1"), True),
         ("usr/share/man/man1/sqsearch.1.gz", ("archive", "share/man/man1/sqsearch.1"), True),
         ("usr/share/doc/stackgen/README", ("archive", "share/doc/stackgen/README"), False),
         ("usr/share/doc/stackgen/changelog.gz", ("debian", "changelog"), True),
         ("usr/share/lintian/overrides/stackgen", ("debian", "lintian-overrides"), False)]
# release/deb/lintian-overrides, where the package was built on Debian 12, is followed in the
# package by lintian-overrides.static-pie where the programs are static-pie, position-independent of
# type DYN, else by lintian-overrides.static.
DOC = "usr/share/doc/stackgen/"
COPYRIGHT = DOC + "copyright"
# The licence of the paragraph of the copyright file for the programs, which hold the project's
# code and parts of those libraries.
PROGRAMS_LICENCE = "Expat and LGPL-2.1+ and GPL-3+ with GCC-exception-3.1 exception"
NOTICE, LGPL = "STATIC-LIBRARIES", "glibc-LGPL-2.1"
COMMON_LICENSES = "/usr/share/common-licenses"


def run(*command, **options):
    """Runs the command as common.bounded does; returns the CompletedProcess, its output as
    text."""
    return bounded(list(command), capture_output=True, text=True, **options)


class Checks:
    """Counts the checks that pass and names each one that fails."""

    def __init__(self, what):
        self.what, self.passed, self.failed = what, 0, 0

    def __call__(self, ok, fault):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"{self.what}: {fault}")

    def end(self, name):
        print(f"{name}: {self.passed} passed, {self.failed} failed")
        return 1 if self.failed or not self.passed else 0


def changelog_entry(text):
    """The version and the maintainer's line of the newest entry of a changelog."""
    version = re.match(rf"{NAME} \(([^)]*)\) ", text)
    maintainer = re.search(r"^ -- (.*>)  \S", text, re.M)
    return version and version[1], maintainer and maintainer[1]


def check_changelog():
    check = Checks("release/deb/changelog")
    with open(os.path.join(DEBIAN, "changelog")) as f:
        version, _ = changelog_entry(f.read())
    check(version == project()[1],
          f"the newest entry is of version {version}, the project's is {project()[1]}")
    return check.end("changelog")


def check_copyright():
    check = Checks("release/deb/copyright")
    with open(os.path.join(ROOT, "LICENSE")) as f:
        title, holder, terms = f.read().split("\n\n", 2)
    with open(os.path.join(DEBIAN, "copyright")) as f:
        paragraphs = [fields(p) for p in f.read().split("\n\n")]
    files = [p for p in paragraphs if p.get("Files") == "*"]
    check(title == "MIT License" and len(files) == 1,
          f"LICENSE is titled '{title}', release/deb/copyright has {len(files)} paragraphs of "
          "Files: *")
    licence, _, text = files[0].get("License", "").partition("\n") if files else ("", "", "")
    text = "".join(("" if line == " ." else line[1:]) + "\n" for line in text.split("\n"))
    check(licence == "Expat" and text == terms,
          f"release/deb/copyright's licence of Files: * is '{licence}', not LICENSE's "
          f"text:\n{text}")
    year_holder = re.fullmatch(r"Copyright \(c\) (\d{4}) (.*)", holder)
    copyright = files[0].get("Copyright", "") if files else ""
    check(year_holder and copyright.startswith(f"{year_holder[1]} {year_holder[2]} <"),
          f"release/deb/copyright's Copyright '{copyright}', LICENSE's '{holder}'")
    return check.end("copyright")


def members(data):
    """The members of an ar archive: (name, time, owner, group, content) of each, in order."""
    assert data.startswith(b"!<arch>\n")
    result, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        result.append((header[:16].decode().strip().rstrip("/"), int(header[16:28]),
                       int(header[28:34]), int(header[34:40]), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return result


def entries(archive):
    """{path: (tar entry, content or None)} of a tar archive, paths relative to its top."""
    def relative(name):
        path = os.path.normpath(name)
        return "" if path == "." else path

    with archive:
        return {relative(m.name): (m, archive.extractfile(m).read() if m.isfile() else None)
                for m in archive}


def linked_sources(build):
    """{(source, version)}: the sources of glibc and of GCC of the files that gave the programs of
    the build folder code, as the linker's trace of their links tells them and dpkg gives them."""
    files = []
    for program in PROGRAMS:
        files += traced(build, program)
    found = debian_sources(files, build)
    missing = [path for path in files if not found.get(path, (None, []))[1]]
    if missing:
        sys.exit(f"dpkg gives no source of glibc or gcc-N for {missing}")
    return {source for path in files for source in found[path][1]}


def built_on_debian_12():
    """Whether this system, which built the package, is Debian 12 or older, as /etc/os-release's
    VERSION_ID tells: deb.cmake gives such a package the overrides of lintian-overrides, for the
    field that Debian 12's lintian does not know."""
    with open("/etc/os-release") as f:
        version = re.search(r'^VERSION_ID="?(\d+)', f.read(), re.M)
    return version is not None and int(version[1]) <= 12


def relations(value):
    """The entries of a field of relations such as Built-Using, in a list."""
    return [entry.strip() for entry in value.split(",")] if value else []


def gencontrol_installed_size(deb):
    """The Installed-Size that dpkg-gencontrol computes for the files of the package, unpacked
    by dpkg-deb, with a control file and a changelog of the least it needs."""
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "debian"))
        with open(os.path.join(d, "debian", "control"), "w") as f:
            f.write(f"Source: {NAME}\nMaintainer: M <m@example.org>\n\n"
                    f"Package: {NAME}\nArchitecture: all\nDescription: d\n d\n")
        with open(os.path.join(d, "debian", "changelog"), "w") as f:
            f.write(f"{NAME} (1) unstable; urgency=medium\n\n  * c\n\n"
                    " -- M <m@example.org>  Thu, 01 Jan 1970 00:00:00 +0000\n")
        bounded(["dpkg-deb", "--extract", os.path.abspath(deb), os.path.join(d, "root")],
                check=True)
        p = run("dpkg-gencontrol", "-O", "-Proot", cwd=d)
        return p.returncode == 0 and fields(p.stdout).get("Installed-Size")


def check_contents(deb, archive, build):
    check = Checks(deb)
    version = project()[1]
    name = os.path.basename(archive)
    processor = re.fullmatch(rf"{NAME}-{re.escape(version)}-Linux-(.*)\.tar\.gz", name)
    check(processor, f"the archive {name} is not named stackgen-{version}-Linux-PROCESSOR.tar.gz")
    architecture = processor and processor[1] in ARCHITECTURES and processor[1]
    check(architecture,
          f"the archive {name}'s processor is not a Debian name of release/processors.txt")
    check(os.path.basename(deb) == f"{NAME}_{version}_{architecture}.deb",
          f"not named {NAME}_{version}_{architecture}.deb")
    with tarfile.open(archive) as t:
        times = {m.mtime for m in t}
    check(len(times) == 1, f"the archive's entries carry more than one time: {times}")
    (time,) = times
    ours = {path: content for path, (_, content) in entries(tarfile.open(archive)).items()}
    ours = {path.split("/", 1)[1]: content for path, content in ours.items() if "/" in path}

    with open(deb, "rb") as f:
        parts = members(f.read())
    check([(n, t, u, g) for n, t, u, g, _ in parts] ==
          [(n, time, 0, 0) for n in ("debian-binary", "control.tar.xz", "data.tar.xz")],
          f"ar members (name, time, owner, group) {[p[:4] for p in parts]}")
    check(parts[0][4] == b"2.0\n", f"debian-binary holds {parts[0][4]!r}")
    control = entries(tarfile.open(fileobj=io.BytesIO(parts[1][4])))
    data = entries(tarfile.open(fileobj=io.BytesIO(parts[2][4])))

    # Every entry is root's and carries the archive's time; folders and programs have mode 755,
    # other files 644.
    for archive_name, content in (("control", control), ("data", data)):
        for path, (m, _) in sorted(content.items()):
            mode = 0o755 if m.isdir() or path.startswith("usr/bin/") else 0o644
            check((m.uid, m.gid, m.uname, m.gname, m.mtime, m.mode) ==
                  (0, 0, "root", "root", time, mode),
                  f"{archive_name} entry '{path}': owner, group, time and mode "
                  f"{(m.uid, m.gid, m.uname, m.gname, m.mtime, oct(m.mode))}, "
                  f"want {(0, 0, 'root', 'root', time, oct(mode))}")
    check(set(control) == {"", "control", "md5sums"}, f"control entries {sorted(control)}")
    files = {path for path, (m, _) in data.items() if not m.isdir()}
    folders = {path for path, (m, _) in data.items() if m.isdir()}
    # The notices of the archive's share/doc/stackgen/, as they are, but the text of the LGPL,
    # which Debian keeps in /usr/share/common-licenses.
    doc = "share/doc/stackgen/"
    notices = [(DOC + path[len(doc):], ("archive", path), False) for path in sorted(ours)
               if path.startswith(doc) and path != doc + LGPL and DOC + path[len(doc):]
               not in {path for path, _, _ in FILES}]
    check({COPYRIGHT, DOC + NOTICE} <= {path for path, _, _ in notices},
          f"the archive has no copyright file or {NOTICE}: {sorted(ours)}")
    check(files == {path for path, _, _ in FILES + notices}, f"files {sorted(files)}")
    want = {os.path.dirname(path) for path in files}
    for path in list(want):
        while path:
            path = os.path.dirname(path)
            want.add(path)
    check(folders == want, f"folders {sorted(folders)}, want {sorted(want)}")

    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "stackgen"), "wb") as f:
            f.write(ours.get("bin/stackgen", b""))
        static_pie = re.search(r"Type:\s+DYN ", readelf(f.name, "-h")) is not None
    # The content of every file, as the archive or release/deb/ gives it; compressed files as
    # gzip -9n writes them, with no name or time and with the flag of the best compression.
    for path, (origin, source), compressed in FILES + notices:
        got = data.get(path, (None, None))[1]
        if got is None:
            continue
        if compressed:
            flags, mtime, extra = got[3], got[4:8], got[8]
            check(got[:3] == b"\x1f\x8b\x08" and not flags & 0x08 and mtime == bytes(4)
                  and extra == 2, f"{path} is not as gzip -9n writes it: header {got[:10]!r}")
            got = gzip.decompress(got)
        if origin == "archive":
            want = ours.get(source)
        else:
            with open(os.path.join(DEBIAN, source), "rb") as f:
                want = f.read()
            if source == "lintian-overrides":
                if not built_on_debian_12():
                    want = b""
                linking = "static-pie" if static_pie else "static"
                with open(os.path.join(DEBIAN, f"lintian-overrides.{linking}"), "rb") as f:
                    want += f.read()
        check(got == want, f"{path} differs from {origin}'s {source}")
    # Stripped of symbols, and of the sections that Debian's packaging removes.
    for program in PROGRAMS:
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, program)
            with open(path, "wb") as f:
                f.write(data.get(f"usr/bin/{program}", (None, b""))[1])
            found = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf(path, "-S"), re.M)
        check(found and not set(found) & {".symtab", ".comment", ".note"},
              f"usr/bin/{program}'s sections {found}")

    md5sums = control.get("md5sums", (None, b""))[1].decode()
    want = "".join(f"{hashlib.md5(data[path][1]).hexdigest()}  {path}\n" for path in sorted(files))
    check(md5sums == want, f"md5sums holds\n{md5sums}want\n{want}")

    text = control.get("control", (None, b""))[1].decode()
    got = fields(text)
    # dpkg-deb reads the same fields and entries.
    p = run("dpkg-deb", "--field", deb)
    check((p.returncode, p.stdout) == (0, text), f"dpkg-deb --field: {p.returncode}\n{p.stdout}")
    p = run("dpkg-deb", "--contents", deb)
    listed = {os.path.normpath(line.split()[-1]) for line in p.stdout.splitlines()}
    check((p.returncode, listed) == (0, {path or "." for path in data}),
          f"dpkg-deb --contents: {p.returncode}\n{p.stdout}")
    check(list(got) == FIELDS, f"the control file's fields {list(got)}, want {FIELDS}")
    _, maintainer = changelog_entry(gzip.decompress(data["usr/share/doc/stackgen/changelog.gz"][1])
                                    .decode())
    size = gencontrol_installed_size(deb)
    sources = linked_sources(build)
    glibc = {(name, version) for name, version in sources if name == "glibc"}
    check(len(glibc) == 1, f"the programs hold code of not one glibc: {sources}")
    static = sorted(f"{name} (= {version})" for name, version in sources)
    built_using = [f"{name} (= {version})" for name, version in glibc]
    synopsis, _, extended = got.get("Description", "").partition("\n")
    for field, ok in [("Package", got.get("Package") == NAME),
                      ("Version", got.get("Version") == version),
                      ("Architecture", got.get("Architecture") == architecture),
                      ("Maintainer", got.get("Maintainer") == maintainer),
                      ("Installed-Size", size and got.get("Installed-Size") == size),
                      ("Built-Using", relations(got.get("Built-Using")) == built_using),
                      ("Static-Built-Using",
                       sorted(relations(got.get("Static-Built-Using"))) == static),
                      ("Section", got.get("Section") == "math"),
                      ("Priority", got.get("Priority") == "optional"),
                      ("Multi-Arch", got.get("Multi-Arch") == "foreign"),
                      ("Description", 0 < len(synopsis) <= 80 and extended.strip()
                       and all(0 < len(line) <= 80 and line[0] == " "
                               for line in extended.split("\n")[1:]))]:
        check(ok, f"{field}: '{got.get(field)}' (Maintainer {maintainer}, dpkg-gencontrol's "
              f"Installed-Size {size}, Built-Using {built_using}, Static-Built-Using {static})")
    check_notices(check, data.get(COPYRIGHT, (None, b""))[1].decode(), ours, sources, build)
    return check.end("deb")


def check_notices(check, copyright, ours, sources, build):
    """The copyright file is release/deb/copyright and then a paragraph for the programs, whose text
    is the archive's notice; the notice names the libraries' sources and licence files that are
    there, among them the archive's text of the LGPL 2.1."""
    with open(os.path.join(DEBIAN, "copyright")) as f:
        project_part = f.read()
    ours_first = copyright.startswith(project_part + "\n")
    check(ours_first,
          f"{COPYRIGHT} does not begin with release/deb/copyright and an empty line:\n{copyright}")
    paragraph = fields(copyright[len(project_part) + 1:]) if ours_first else {}
    check(names_programs(paragraph, "usr/bin"),
          f"{COPYRIGHT}: the paragraph after release/deb/copyright's does not name the programs "
          f"in usr/bin/: {paragraph}")
    licence, _, text = paragraph.get("License", "").partition("\n")
    check(licence == PROGRAMS_LICENCE, f"{COPYRIGHT}: the programs' licence is '{licence}'")
    text = "".join(("" if line == " ." else line[1:]) + "\n" for line in text.split("\n"))
    notice = (ours.get(NOTICE) or b"").decode()
    check(notice and text == notice,
          f"{COPYRIGHT}: the programs' paragraph does not hold the archive's {NOTICE}:\n"
          f"{text}\n{NOTICE}:\n{notice}")
    words = one_line(notice)
    for name, version in sources:
        check(f" {name} {version} " in words,
              f"{NOTICE} does not name the source {name} {version}: {words}")
    named = set(re.findall(rf"{COMMON_LICENSES}/([\w.+-]+\w)", words))
    check(named == {"LGPL-2.1", "GPL-3"}, f"{NOTICE} names {named} in {COMMON_LICENSES}")
    for name in named:
        check(os.path.isfile(os.path.join(COMMON_LICENSES, name)),
              f"{COMMON_LICENSES}/{name}, which {NOTICE} names, is missing")
    check(f"as the file {LGPL}." in words, f"{NOTICE} does not name {LGPL}")
    # Beside it, the Debian copyright file of each package that it names, as Debian installed
    # it here, or as the build unpacked it in its folder sysroot/, and no other.
    entries = [entry for entries in notice_entries(notice).values() for entry in entries]
    packages = {entry[1].split(":")[0] for entry in entries}
    root = {entry[1].split(":")[0]: os.path.join(build, "sysroot") if entry[-1] else "/"
            for entry in entries}
    carried = {path[len("share/doc/stackgen/"):-len(".copyright")] for path in ours
               if path.startswith("share/doc/stackgen/") and path.endswith(".copyright")}
    check(packages and carried == packages,
          f"the archive carries the copyright files of {sorted(carried)}, the notice names "
          f"the packages {sorted(packages)}")
    for package in sorted(packages & carried):
        original = os.path.join(root[package], "usr/share/doc", package, "copyright")
        with open(original, "rb") as f:
            check(ours[f"share/doc/stackgen/{package}.copyright"] == f.read(),
                  f"the archive's {package}.copyright is not {original}")
    with open(os.path.join(COMMON_LICENSES, "LGPL-2.1"), "rb") as f:
        check(ours.get(LGPL) == f.read(), f"the archive's {LGPL} is not {COMMON_LICENSES}/LGPL-2.1")


def offered_sources(packages):
    """{package: (source, version)} of the candidate that apt offers of each of packages, NAME:ARCH:
    the package's own, unless its Source field gives another in parentheses. apt-cache is asked
    once, as it reads all of apt's lists each time."""
    p = run("apt-cache", "show", "--no-all-versions", *packages)
    offered = {}
    for record in p.stdout.split("\n\n") if p.returncode == 0 else []:
        got = fields(record)
        if "Package" not in got:
            continue
        source = re.fullmatch(r"(\S+)(?: \(([^)]+)\))?", got.get("Source", got["Package"]))
        offered[f"{got['Package']}:{got.get('Architecture')}"] = (source[1],
                                                                  source[2] or got["Version"])
    return offered


def check_current(debs):
    check = Checks("deb current")
    # (deb, architecture, source, its version in the package, the package that holds it)
    built = []
    for deb in debs:
        p = run("dpkg-deb", "--field", deb, "Architecture", "Static-Built-Using")
        got = fields(p.stdout)
        arch = got.get("Architecture")
        used = dict(re.findall(r"(\S+) \(= ([^)]+)\)", got.get("Static-Built-Using", "")))
        gcc = [name for name in used if re.fullmatch(r"gcc-\d+", name)]
        check(p.returncode == 0 and "glibc" in used and len(gcc) == 1,
              f"{deb}: Static-Built-Using names not one glibc and one gcc-N: {p.stdout}")
        if "glibc" not in used or len(gcc) != 1:
            continue
        # The static C library is of libc6-dev, GCC's runtime of libgcc-N-dev.
        major = gcc[0].split("-")[1]
        built += [(deb, arch, "glibc", used["glibc"], f"libc6-dev:{arch}"),
                  (deb, arch, gcc[0], used[gcc[0]], f"libgcc-{major}-dev:{arch}")]
    offered = offered_sources(sorted({package for *_, package in built}))
    for deb, arch, source, version, package in built:
        ok = offered.get(package) == (source, version)
        check(ok, f"{deb} is built with {source} {version}, but apt offers {package} of "
              f"{offered.get(package)} for {arch}: update it and build again")
        if ok:
            print(f"{deb}: built with {source} {version}, the newest that apt offers for {arch}")
    return check.end("deb current")


def check_install(deb):
    check = Checks(deb)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if run("dpkg-query", "--show", NAME).returncode == 0:
        sys.exit(f"{NAME} is installed already: remove it first, so that this installs it")
    with open(deb, "rb") as f:
        data = members(f.read())[2][4]
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        paths = ["/" + os.path.normpath(m.name) for m in t if m.name not in (".", "./")]
    # apt-get's triggers, such as man-db's index, may take minutes on a slow machine.
    p = run("apt-get", "install", "-y", os.path.abspath(deb), env=env, guard=600)
    check(p.returncode == 0, f"apt-get install exits {p.returncode}: {p.stdout}{p.stderr}")
    try:
        version = project()[1]
        for program in PROGRAMS:
            check(shutil.which(program) == f"/usr/bin/{program}",
                  f"{program} on the PATH is {shutil.which(program)}")
            p = run(program, "--version")
            check((p.returncode, p.stdout, p.stderr) == (0, f"{program} {version}\n", ""),
                  f"{program} --version: {p}")
            p = run("man", "-w", program)
            check((p.returncode, p.stdout) == (0, f"/usr/share/man/man1/{program}.1.gz\n"),
                  f"man -w {program}: {p}")
            # whatis gives the page's NAME line from man-db's index, which the install has
            # updated, as man renders it.
            for locale in LOCALES:
                status, name, err = rendered_name(locale, program)
                p = run("whatis", "-l", program, env=man_env(locale))
                check((p.returncode, one_line(p.stdout), p.stderr, status, err) ==
                      (0, name.replace(f"{program} - ", f"{program} (1) - ", 1), "", 0, ""),
                      f"whatis -l {program} in {locale}: {p}; man renders the NAME line "
                      f"'{name}'")
        for program, stdin, golden in RUNS:
            with open(stdin) as f, open(os.path.join(HERE, "golden", golden)) as g:
                p = run(program, stdin=f)
                check((p.returncode, p.stdout, p.stderr) == (0, g.read(), ""),
                      f"{program} exits {p.returncode} with {p.stderr!r}, "
                      f"output {p.stdout[:40]!r}...")
    finally:
        p = run("apt-get", "remove", "-y", NAME, env=env, guard=600)
        check(p.returncode == 0, f"apt-get remove exits {p.returncode}: {p.stdout}{p.stderr}")
    check(run("dpkg-query", "--show", NAME).returncode != 0,
          "dpkg still knows the package after the removal")
    # What is left is a folder of another package, such as /usr/bin.
    for path in paths:
        check(not os.path.lexists(path) or
              (os.path.isdir(path) and run("dpkg-query", "--search", path).returncode == 0),
              f"{path} is left after the removal")
    return check.end("deb install")


if __name__ == "__main__":
    command = sys.argv[1:2]
    if command == ["changelog"] and len(sys.argv) == 2:
        sys.exit(check_changelog())
    if command == ["copyright"] and len(sys.argv) == 2:
        sys.exit(check_copyright())
    if command == ["contents"] and len(sys.argv) == 5:
        sys.exit(check_contents(*sys.argv[2:]))
    if command == ["current"] and len(sys.argv) > 2:
        sys.exit(check_current(sys.argv[2:]))
    if command == ["install"] and len(sys.argv) == 3:
        sys.exit(check_install(sys.argv[2]))
    sys.exit(__doc__)
