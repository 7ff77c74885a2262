"""The Debian package that cpack writes beside the release archive, and its sources.

Changelog, Copyright: release/deb/changelog's newest entry is of the project's version, and
release/deb/copyright gives the project's files under LICENSE's licence and holder.
Package: the package DEB, as dpkg-deb reads it, holds the archive's programs and texts where
Debian puts them, with the changelog and lintian's overrides; its entries are root's and carry the
archive's time; its md5sums, Built-Using and Static-Built-Using are right, the last two as the
linker's trace of the links names the sources; its copyright file is release/deb/copyright and a
paragraph for the programs whose text is the archive's notice; lintian gives it no tag.
Patched: the packages of glibc and GCC's runtime that the programs hold are the newest that apt
offers, security updates included, and the Debian that they are of still patches the processor:
its security suite carries the processor's architecture.

The package is RELEASE_DIR/DEB; the archive RELEASE_DIR/RELEASE_NAME.tar.gz; BUILD_DIR the build
folder. Where no package is made, DEB is empty and NO_PACKAGE says why.
"""

import gzip
import hashlib
import io
import os
import re
import shutil
import tarfile
import tempfile
import unittest

from common import PROGRAMS, ROOT, bounded, main, one_line, project, readelf
from inputs import apt_policy, control_fields
from linked import debian_sources, names_programs, notice_entries, traced

DEBIAN = os.path.join(ROOT, "release", "deb")
NAME = "stackgen"
BUILD = os.environ.get("BUILD_DIR", "build/release")
RELEASE_DIR = os.environ.get("RELEASE_DIR", BUILD)
ARCHIVE = os.path.join(RELEASE_DIR, os.environ.get("RELEASE_NAME", "") + ".tar.gz")
DEB = os.environ.get("DEB") and os.path.join(RELEASE_DIR, os.environ["DEB"])
NO_PACKAGE = os.environ.get("NO_PACKAGE", "DEB names no package")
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
NOTICE = "STATIC-LIBRARIES"
# The licence texts that the archive carries beside the notice, by the names of Debian's own in
# COMMON_LICENSES, to which the package leaves them.
LICENCES = {"glibc-LGPL-2.1": "LGPL-2.1", "gcc-GPL-3": "GPL-3"}
COMMON_LICENSES = "/usr/share/common-licenses"


def run(*command, text=True, env=None, **options):
    """Runs the command as common.bounded does, in the environment env or else in the C locale;
    returns the CompletedProcess, its output as text unless text is False."""
    return bounded(list(command), capture_output=True, text=text,
                   env=dict(os.environ, LC_ALL="C") if env is None else env, **options)


def built_on_debian_12():
    """Whether this system, which built the package, is Debian 12 or older, as /etc/os-release's
    VERSION_ID tells: deb.cmake gives such a package the overrides of lintian-overrides, for the
    field that Debian 12's lintian does not know."""
    with open("/etc/os-release") as f:
        version = re.search(r'^VERSION_ID="?(\d+)', f.read(), re.M)
    return version is not None and int(version[1]) <= 12


def changelog_entry(text):
    """The version and the maintainer's line of the newest entry of a changelog."""
    version = re.match(rf"{NAME} \(([^)]*)\) ", text)
    maintainer = re.search(r"^ -- (.*>)  \S", text, re.M)
    return version and version[1], maintainer and maintainer[1]


def tar_entries(data):
    """{path relative to the top: (tar entry, content or None)} of a tar archive's bytes."""
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        return {("" if os.path.normpath(m.name) == "." else os.path.normpath(m.name)):
                (m, t.extractfile(m).read() if m.isfile() else None) for m in t}


def ar_headers(data):
    """(name, time, owner, group, content) of each member of an ar archive, such as a .deb."""
    assert data.startswith(b"!<arch>\n"), "not an ar archive"
    result, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        result.append((header[:16].decode().strip().rstrip("/"), int(header[16:28]),
                       int(header[28:34]), int(header[34:40]), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return result


class Changelog(unittest.TestCase):
    def test_newest_entry_is_the_projects_version(self):
        with open(os.path.join(DEBIAN, "changelog")) as f:
            version, _ = changelog_entry(f.read())
        self.assertEqual(version, project()[1])


class Copyright(unittest.TestCase):
    def test_files_are_under_the_licence(self):
        with open(os.path.join(ROOT, "LICENSE")) as f:
            title, holder, terms = f.read().split("\n\n", 2)
        self.assertEqual(title, "MIT License")
        with open(os.path.join(DEBIAN, "copyright")) as f:
            paragraphs = [control_fields(p) for p in f.read().split("\n\n")]
        (files,) = [p for p in paragraphs if p.get("Files") == "*"]
        licence, _, text = files.get("License", "").partition("\n")
        text = "".join(("" if line == " ." else line[1:]) + "\n" for line in text.split("\n"))
        self.assertEqual((licence, text), ("Expat", terms))
        year_holder = re.fullmatch(r"Copyright \(c\) (\d{4}) (.*)", holder)
        self.assertTrue(year_holder, holder)
        self.assertTrue(files.get("Copyright", "").startswith(
            f"{year_holder[1]} {year_holder[2]} <"), f"{files.get('Copyright')}, not {holder}")


def sources_linked():
    """{(source, version)}: the sources of glibc and of GCC of the files that gave the programs
    code, as the linker's trace of their links tells them and dpkg gives them."""
    files = [path for program in PROGRAMS for path in traced(BUILD, program)]
    found = debian_sources(files, BUILD)
    missing = [path for path in files if not found.get(path, (None, []))[1]]
    assert not missing, f"dpkg gives no source of glibc or gcc-N for {missing}"
    return {source for path in files for source in found[path][1]}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not DEB:
            raise unittest.SkipTest(NO_PACKAGE)
        with tarfile.open(ARCHIVE) as t:
            cls.times = {m.mtime for m in t}
            cls.archived = {m.name.split("/", 1)[1]: t.extractfile(m).read()
                            for m in t if m.isfile() and "/" in m.name}
        with open(DEB, "rb") as f:
            cls.ar = ar_headers(f.read())
        cls.control = tar_entries(bounded(["dpkg-deb", "--ctrl-tarfile", DEB],
                                          capture_output=True, check=True).stdout)
        cls.data = tar_entries(bounded(["dpkg-deb", "--fsys-tarfile", DEB],
                                       capture_output=True, check=True).stdout)
        cls.files = {path for path, (m, _) in cls.data.items() if not m.isdir()}
        cls.fields = control_fields(run("dpkg-deb", "--field", DEB, check=True).stdout)
        # The notices of the archive's share/doc/stackgen/, as they are, but the licence texts,
        # which Debian keeps in /usr/share/common-licenses.
        doc = "share/doc/stackgen/"
        cls.notices = [(DOC + path[len(doc):], ("archive", path), False)
                       for path in sorted(cls.archived)
                       if path.startswith(doc) and path[len(doc):] not in LICENCES
                       and DOC + path[len(doc):] not in {path for path, _, _ in FILES}]

    def test_name(self):
        architecture = self.fields.get("Architecture")
        self.assertEqual(os.path.basename(DEB), f"{NAME}_{project()[1]}_{architecture}.deb")

    def test_entries_are_roots_with_the_archives_time(self):
        # The ar members and every entry of both tar archives; folders and programs have mode 755,
        # other files 644.
        self.assertEqual(len(self.times), 1, f"the archive's entries carry {self.times}")
        (time,) = self.times
        self.assertEqual([header[:4] for header in self.ar],
                         [(n, time, 0, 0) for n in ("debian-binary", "control.tar.xz",
                                                    "data.tar.xz")])
        self.assertEqual(self.ar[0][4], b"2.0\n")
        for part, content in (("control", self.control), ("data", self.data)):
            for path, (m, _) in sorted(content.items()):
                mode = 0o755 if m.isdir() or path.startswith("usr/bin/") else 0o644
                with self.subTest(part=part, path=path):
                    self.assertEqual((m.uid, m.gid, m.uname, m.gname, m.mtime, oct(m.mode)),
                                     (0, 0, "root", "root", time, oct(mode)))

    def test_files_and_folders(self):
        self.assertEqual(set(self.control), {"", "control", "md5sums"})
        self.assertLessEqual({COPYRIGHT, DOC + NOTICE}, {path for path, _, _ in self.notices})
        self.assertEqual(self.files, {path for path, _, _ in FILES + self.notices})
        want = {os.path.dirname(path) for path in self.files}
        for path in list(want):
            while path:
                path = os.path.dirname(path)
                want.add(path)
        self.assertEqual({path for path, (m, _) in self.data.items() if m.isdir()}, want)

    def test_contents(self):
        # Each file as the archive or release/deb/ gives it; compressed files as gzip -9n writes
        # them, with no name or time and with the flag of the best compression.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "stackgen"), "wb") as f:
                f.write(self.archived.get("bin/stackgen", b""))
            static_pie = re.search(r"Type:\s+DYN ", readelf(f.name, "-h")) is not None
        for path, (origin, source), compressed in FILES + self.notices:
            got = self.data.get(path, (None, None))[1]
            if got is None:
                continue
            with self.subTest(path=path):
                if compressed:
                    self.assertEqual((got[:3], got[3] & 0x08, got[4:8], got[8]),
                                     (b"\x1f\x8b\x08", 0, bytes(4), 2), "not as gzip -9n writes")
                    got = gzip.decompress(got)
                if origin == "archive":
                    want = self.archived.get(source)
                else:
                    with open(os.path.join(DEBIAN, source), "rb") as f:
                        want = f.read()
                    if source == "lintian-overrides":
                        if not built_on_debian_12():
                            want = b""
                        linking = "static-pie" if static_pie else "static"
                        with open(os.path.join(DEBIAN, f"lintian-overrides.{linking}"),
                                  "rb") as f:
                            want += f.read()
                self.assertTrue(got == want, f"{path} differs from {origin}'s {source}")

    def test_programs_stripped(self):
        # Of symbols, and of the sections that Debian's packaging removes.
        for program in PROGRAMS:
            with tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, program)
                with open(path, "wb") as f:
                    f.write(self.data.get(f"usr/bin/{program}", (None, b""))[1])
                found = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf(path, "-S"), re.M)
            self.assertTrue(found)
            self.assertFalse(set(found) & {".symtab", ".comment", ".note"}, program)

    def test_md5sums(self):
        md5sums = self.control.get("md5sums", (None, b""))[1].decode()
        self.assertEqual(md5sums, "".join(f"{hashlib.md5(self.data[path][1]).hexdigest()}  "
                                          f"{path}\n" for path in sorted(self.files)))

    def test_fields(self):
        got = self.fields
        self.assertEqual(list(got), FIELDS)
        _, maintainer = changelog_entry(gzip.decompress(self.data[DOC + "changelog.gz"][1])
                                        .decode())
        sources = sources_linked()
        glibc = [f"{name} (= {version})" for name, version in sources if name == "glibc"]
        self.assertEqual(len(glibc), 1, f"the programs hold code of not one glibc: {sources}")
        synopsis, _, extended = got["Description"].partition("\n")
        self.assertEqual([got[f] for f in ("Package", "Version", "Maintainer", "Section",
                                           "Priority", "Multi-Arch")],
                         [NAME, project()[1], maintainer, "math", "optional", "foreign"])
        self.assertEqual(got["Built-Using"].split(", "), glibc)
        self.assertEqual(sorted(got["Static-Built-Using"].split(", ")),
                         sorted(f"{name} (= {version})" for name, version in sources))
        self.assertTrue(0 < len(synopsis) <= 80 and extended.strip())
        for line in extended.split("\n")[1:]:
            self.assertTrue(0 < len(line) <= 80 and line[0] == " ", line)

    def test_copyright_and_notices(self):
        # The copyright file is release/deb/copyright and then a paragraph for the programs,
        # whose text is the archive's notice; the notice names the libraries' sources and
        # licence files that are there, among them the archive's texts of the LGPL 2.1 and the
        # GPL 3, which are Debian's.
        copyright = self.data.get(COPYRIGHT, (None, b""))[1].decode()
        with open(os.path.join(DEBIAN, "copyright")) as f:
            project_part = f.read()
        self.assertTrue(copyright.startswith(project_part + "\n"),
                        f"{COPYRIGHT} does not begin with release/deb/copyright")
        paragraph = control_fields(copyright[len(project_part) + 1:])
        self.assertTrue(names_programs(paragraph, "usr/bin"), paragraph.get("Files"))
        licence, _, text = paragraph.get("License", "").partition("\n")
        self.assertEqual(licence, PROGRAMS_LICENCE)
        text = "".join(("" if line == " ." else line[1:]) + "\n" for line in text.split("\n"))
        notice = (self.archived.get("share/doc/stackgen/" + NOTICE) or b"").decode()
        self.assertTrue(notice)
        self.assertEqual(text, notice)
        words = one_line(notice)
        for name, version in sources_linked():
            self.assertIn(f" {name} {version} ", words)
        named = set(re.findall(rf"{COMMON_LICENSES}/([\w.+-]+\w)", words))
        self.assertEqual(named, {"LGPL-2.1", "GPL-3"})
        for name in named:
            self.assertTrue(os.path.isfile(os.path.join(COMMON_LICENSES, name)), name)
        for name in LICENCES:
            self.assertIn(f"the file {name}", words)
        # Beside it, the Debian copyright file of each package that it names, as Debian
        # installed it here, or as the build unpacked it in its folder sysroot/, and no other.
        entries = [entry for entries in notice_entries(notice).values() for entry in entries]
        root = {entry[1].split(":")[0]: os.path.join(BUILD, "sysroot") if entry[-1] else "/"
                for entry in entries}
        carried = {path[len("share/doc/stackgen/"):-len(".copyright")] for path in self.archived
                   if path.startswith("share/doc/stackgen/") and path.endswith(".copyright")}
        self.assertTrue(root)
        self.assertEqual(carried, set(root))
        for package in sorted(carried):
            with open(os.path.join(root[package], "usr/share/doc", package, "copyright"),
                      "rb") as f:
                self.assertTrue(self.archived[f"share/doc/stackgen/{package}.copyright"] ==
                                f.read(), f"the archive's {package}.copyright")
        for name, debian in LICENCES.items():
            with open(os.path.join(COMMON_LICENSES, debian), "rb") as f:
                self.assertTrue(self.archived.get("share/doc/stackgen/" + name) == f.read(), name)

    def test_lintian_gives_no_tag(self):
        # No error, warning or informational tag, pedantic ones included.
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        p = run("lintian", "--fail-on", "error,warning,info", "--display-info", "--pedantic",
                DEB, guard=600)
        self.assertEqual((p.returncode, p.stdout), (0, ""), p.stderr)


def apt_lists():
    """The fields of the Release file of every suite of apt's lists, such as Suite, Codename and
    Architectures."""
    p = run("apt-config", "shell", "lists", "Dir::State::lists/d", check=True)
    lists = re.fullmatch(r"lists='(.*)'\n?", p.stdout)[1]
    releases = []
    for name in sorted(os.listdir(lists)):
        if name.endswith("Release"):
            with open(os.path.join(lists, name), errors="replace") as f:
                text = f.read()
            releases.append(dict(re.findall(r"^(Origin|Label|Suite|Codename|Architectures): "
                                            r"(.*)$", text, re.M)))
    return releases


def candidate(package):
    """(the version that apt offers of the package, the suites that offer it)."""
    offered, versions = apt_policy(package)
    return offered, versions.get(offered, [])


class Patched(unittest.TestCase):
    """A release is made only on a C library that Debian still patches."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(BUILD, "notices", NOTICE)) as f:
            entries = [entry for entries in notice_entries(f.read()).values()
                       for entry in entries]
        # {package: (version, its architecture, the package file of a cross build's debian/, or
        # "" for a package installed)}, of each file that gave the programs code.
        cls.packages = {}
        for _, package, version, *_, deb in entries:
            architecture = package.partition(":")[2] or run(
                "dpkg-query", "--show", "--showformat=${Architecture}", package).stdout
            cls.packages[package] = (version, architecture, deb)

    def test_newest_that_apt_offers(self):
        # Security updates included: where apt offers a newer glibc or GCC runtime than the
        # build's, the release would go out without its fixes.
        self.assertTrue(self.packages)
        for package, (version, architecture, deb) in sorted(self.packages.items()):
            name = package.partition(":")[0] + ":" + architecture
            offered, suites = candidate(name)
            origin = f"the package file {deb} of the build folder's debian/" if deb else \
                "installed here"
            with self.subTest(package=name):
                self.assertTrue(version == offered,
                                f"the programs hold {name} {version}, {origin}, but apt offers "
                                f"{offered} ({', '.join(suites)}): bring it up to date "
                                "(apt-get update, and apt-get upgrade where it is installed) "
                                "and build again")

    def test_security_suite_carries_the_processor(self):
        # The Debian of the glibc that the programs hold is the one whose suites offer that
        # version; its security suite, CODENAME-security, must list the architecture.
        releases = apt_lists()
        glibc = [(package, architecture) for package, (_, architecture, _)
                 in sorted(self.packages.items()) if package.startswith("libc6-dev")]
        self.assertTrue(glibc, f"the notice names no libc6-dev among {sorted(self.packages)}")
        for package, architecture in glibc:
            name = f"libc6-dev:{architecture}"
            _, suites = candidate(name)
            codenames = {re.sub(r"-(security|updates|backports)$", "", s) for s in suites}
            self.assertEqual(len(codenames), 1, f"apt offers {name} from {suites}")
            (codename,) = codenames
            security = [r for r in releases if r.get("Codename") == f"{codename}-security"]
            self.assertTrue(security, f"apt's lists hold no {codename}-security, the security "
                            f"suite of the Debian ({codename}) whose {name} the programs hold: "
                            "add it to apt's sources and run apt-get update")
            carried = security[0].get("Architectures", "").split()
            self.assertTrue(architecture in carried,
                            f"{codename}-security carries {' '.join(carried)}, not {architecture}: "
                            f"Debian {codename} no longer patches its C library for "
                            f"{architecture}, so no release is made of it on that Debian")


if __name__ == "__main__":
    main()
