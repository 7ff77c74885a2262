"""Writes, once the static programs are linked, what the release carries of others' code in them,
from what the linker took as its map of each program records it.

    python3 notice.py BUILD OUTPUT KIT [--unpacked SYSROOT DEBS] PROGRAM=MAP...
    python3 notice.py --owner FILE     prints the Debian package that holds FILE and its version

BUILD is the folder of the link; KIT the relink kit's name. A cross build's libraries are of the
package files in DEBS, unpacked into SYSROOT: a file there is named by the path at which its
package installs it. Into OUTPUT, emptied first, it writes:
  STATIC-LIBRARIES   the notice: each file that gave a program code, with its Debian package and
                     source, then the licences, the relink kit and glibc's source;
  PACKAGE.copyright  the Debian copyright file of each package named there;
  copyright          deb/copyright, then a paragraph for the programs whose text is the notice;
and in BUILD static-libraries-fields.cmake, the facts that deb.cmake and kit.cmake take.

A file of another source than glibc or gcc-N, one that dpkg does not know, or one of GCC's that
gcc-files.txt does not name for the processor stops the build, to have its licence added. Every
tool's output is read in the C locale."""

import os
import re
import io
import subprocess
import sys
import tarfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN = os.path.join(HERE, "deb")
# The environment of every tool run here: its output in the C locale, untranslated.
ENV = dict(os.environ, LC_ALL="C")
FAMILY = re.compile(r"glibc|gcc-\d+")
# A member taken, on a line of its own in the map: ARCHIVE(MEMBER). On some processors, i386 among
# them, the linker notes there too each local IFUNC function that it resolves, as "Local IFUNC
# function `NAME' in ARCHIVE(MEMBER)": not a member taken.
MEMBER = r"^(?!Local IFUNC function )([^\s()][^\n()]*\.a)\(([^()\s]+)\)"
# The files of GCC that the programs may hold, with the source and licence of each.
GCC_FILES = os.path.join(HERE, "gcc-files.txt")
# The licence of GCC's runtime, which the notice gives for all of GCC's files. A file of another
# licence in gcc-files.txt is named in the notice, with the licence in these words.
GCC_LICENCE = "GPL-3+ with GCC-exception-3.1"
OTHER_LICENCES = {
    "LGPL-2.1+ with unlimited link permission":
        "under the GNU Lesser General Public License, version 2.1 or later (LGPL-2.1+), with "
        "the Free Software Foundation's unlimited permission to link the compiled version of "
        "these files into combinations with other programs, and to distribute those "
        "combinations without any restriction coming from the use of these files; the LGPL "
        "applies in other respects, such as to changes of the files"}
# The title of the exception's text, which the copyright file of GCC's package holds: the notice
# points there for it.
EXCEPTION = b"GCC RUNTIME LIBRARY EXCEPTION"
# The programs, as the copyright file names them.
PROGRAM_FILES = [f"{folder}/{program}" for folder in ("bin", "usr/bin")
                 for program in ("sqsearch", "stackgen")]


def fail(message):
    sys.exit(f"notice.py: {message}")


def tool(*command):
    p = subprocess.run(command, capture_output=True, text=True, env=ENV)
    return p.returncode, p.stdout


def gave_code(map_path, build):
    """{path, as the map names it: the members taken of it} of the files that gave code, in the
    order that the linker loaded them: the start files and other objects that are not the
    project's, whole, with no members, and the libraries of which it took members. The map opens
    with the members taken, under a title and an empty line, each at the start of a line as
    ARCHIVE(MEMBER), up to the next empty line; the files loaded come in the memory map, its last
    part, each on a line "LOAD FILE". The project's objects are those of the build folder's
    CMakeFiles/ and, where the compiler optimises at link time, those that it writes for the link
    (NAME.ltrans.o)."""
    with open(map_path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    head, found, memory_map = text.partition("\nLinker script and memory map\n")
    if not found:
        fail(f"{map_path} is not a map of GNU ld's: it has no memory map")
    title = "Archive member included to satisfy reference by file (symbol)\n\n"
    members = head[len(title):].split("\n\n", 1)[0] if head.startswith(title) else ""
    taken = {}
    for library, member in re.findall(MEMBER, members, re.M):
        taken.setdefault(library, []).append(member)
    loaded = [f for f in re.findall(r"^LOAD (.*)$", memory_map, re.M) if f != "linker stubs"]
    if not loaded:
        fail(f"{map_path} lists no file that the linker loaded")
    ours = os.path.join(os.path.realpath(build), "CMakeFiles") + os.sep
    files = {}
    for file in loaded:
        if file.endswith(".a") and file not in taken:
            continue  # searched, but no member taken
        real = os.path.realpath(os.path.join(build, file))
        if file.endswith(".o") and (real.startswith(ours) or file.endswith(".ltrans.o")):
            continue  # the project's own object
        files[file] = taken.get(file, [])
    unloaded = set(taken) - set(loaded)
    if unloaded:
        fail(f"{map_path}: members were taken from {sorted(unloaded)}, which it does not load")
    return files


def usr_merged(path):
    """The other name of a path on a system whose /bin, /sbin and /lib* are links into /usr, where
    dpkg knows each file by the name that its package gives it."""
    parts = path.split(os.sep)
    if len(parts) > 2 and parts[1] == "usr" and re.fullmatch(r"s?bin|lib\w*", parts[2]):
        return os.sep.join([""] + parts[2:])
    if len(parts) > 1 and re.fullmatch(r"s?bin|lib\w*", parts[1]):
        return os.sep.join(["", "usr"] + parts[1:])
    return None


def unpacked_files(debs):
    """{path as its package installs it: the package's fields, as package_fields gives them, and
    File, the package file}: of every file of the package files of the folder debs."""
    index = {}
    for name in sorted(os.listdir(debs)):
        if not name.endswith(".deb"):
            continue
        deb = os.path.join(debs, name)
        status, out = tool("dpkg-deb", "--field", deb)
        control = dict(re.findall(r"^([\w-]+): (.*)$", out, re.M))
        if status != 0 or "Package" not in control:
            fail(f"dpkg-deb --field {deb}: {out!r}")
        source = re.fullmatch(r"(\S+)(?: \((\S+)\))?", control.get("Source", control["Package"]))
        package = control["Package"]
        if control.get("Multi-Arch") == "same":
            package += f":{control['Architecture']}"  # as dpkg -S names it
        fields = {"Package": package, "Version": control["Version"], "Source": source[1],
                  "Source-Version": source[2] or control["Version"],
                  "Built-Using": control.get("Built-Using", ""),
                  "Architecture": control["Architecture"], "File": name}
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for member in t:
                if member.isfile():
                    index[os.path.normpath("/" + member.name)] = fields
    return index


def owner(file, build, unpacked):
    """(the path as dpkg knows it, the fields of the package that holds it, as package_fields
    gives them) of a file that a map names: by its path made absolute and plain, else by its real
    path, each also by its other name on a merged /usr. A file of the unpacked packages, unpacked
    = (SYSROOT, {path: fields}), is named by the path at which its package installs it."""
    plain = os.path.normpath(os.path.join(os.path.abspath(build), file))
    if unpacked:
        sysroot, index = unpacked
        real = os.path.realpath(plain)
        if real.startswith(sysroot + os.sep):
            path = real[len(sysroot):]
            if path not in index:
                fail(f"no package file of {os.path.dirname(sysroot)} holds {path}, unpacked "
                     f"in {sysroot}, of which the programs hold code")
            return path, index[path]
    tried = []
    for path in (plain, os.path.realpath(plain)):
        for name in (path, usr_merged(path)):
            if name and name not in tried:
                tried.append(name)
    _, out = tool("dpkg-query", "--search", *tried)
    # A diverted file adds lines of its own; the owners' line is "PACKAGE[, PACKAGE...]: PATH",
    # several where packages of more than one architecture share a file.
    owners = {}
    for line in out.splitlines():
        names, _, path = line.partition(": ")
        if path in tried and re.fullmatch(r"[^\s,]+(, [^\s,]+)*", names):
            owners[path] = names.split(", ")[0]
    for path in tried:
        if path in owners:
            return path, package_fields(owners[path])
    fail(f"dpkg knows no package that holds {plain} (tried {', '.join(tried)}), of which the "
         "programs hold code: the notice names the package and source of each such file")


def package_fields(package):
    """{Package (as dpkg -S names it), Version, Source, Source-Version, Built-Using,
    Architecture} of an installed package."""
    status, out = tool("dpkg-query", "--show", "--showformat=${binary:Package}\t${Version}\t"
                       "${source:Package}\t${source:Version}\t${Built-Using}\t${Architecture}\n",
                       package)
    if status != 0 or out.count("\n") != 1:
        fail(f"dpkg-query --show {package}: {out!r}")
    names = ["Package", "Version", "Source", "Source-Version", "Built-Using", "Architecture"]
    fields = dict(zip(names, out.rstrip("\n").split("\t")))
    fields["Package"] = package  # as dpkg -S names it, with its architecture where it has one
    return fields


def built_using(fields):
    """The sources of glibc or gcc-N that the package was built from, as "SOURCE (= VERSION)":
    its own, else those that its Built-Using names, as for Debian's cross toolchains, whose
    packages are built from sources of their own out of those."""
    if FAMILY.fullmatch(fields["Source"]):
        return [f"{fields['Source']} (= {fields['Source-Version']})"]
    return [f"{name} (= {version})" for name, version
            in re.findall(r"(?:^|,)\s*([^\s,(]+) \(= ([^)]+)\)", fields["Built-Using"])
            if FAMILY.fullmatch(name)]


def copyright_of(package, root):
    """The bytes of the Debian copyright file of the package, /usr/share/doc/NAME/copyright under
    root, where the package is installed or unpacked, which Debian puts there for every package,
    some through a link to a folder of a package that it depends on."""
    path = f"{root}/usr/share/doc/{package.split(':')[0]}/copyright"
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail(f"{path}, the copyright file of {package}, whose code the programs hold, cannot be "
             f"read ({e.strerror}): the release carries it. Reinstall the package, where dpkg "
             "does not leave out /usr/share/doc (path-exclude in /etc/dpkg/dpkg.cfg.d)")


def suites(package, version):
    """The suites of Debian's archive from which apt offers the package at the version, as its
    lists give them (bookworm-security for a security update), in the order that apt-cache policy
    names them; none when apt knows none."""
    _, out = tool("apt-cache", "policy", package)
    found, this = [], False
    for line in out.splitlines():
        entry = re.fullmatch(r"\s*(?:\*\*\*)?\s+(\S+) -?\d+", line)
        if entry:
            this = entry[1] == version
            continue
        archive = re.fullmatch(r"\s+-?\d+ \S+ ([^\s/]+)(?:/\S+)? \S+ Packages", line)
        if this and archive and archive[1] not in found:
            found.append(archive[1])
    return found


def gcc_files():
    """{(Debian architecture, or * for every one, file): (source, licence)}: the rows of
    gcc-files.txt, each file a member of one of GCC's libraries, LIBRARY(MEMBER), or a start
    file."""
    table = {}
    with open(GCC_FILES) as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#") or not line.strip():
                continue
            cells = [cell.strip() for cell in line.split("|")]
            if len(cells) != 4 or not cells[0] or cells[3] not in [GCC_LICENCE, *OTHER_LICENCES]:
                fail(f"{GCC_FILES}:{number}: not a row of processors | file | source | licence, "
                     f"of one of the licences {[GCC_LICENCE, *OTHER_LICENCES]}: {line!r}")
            for architecture in cells[0].split():
                if (architecture, cells[1]) in table:
                    fail(f"{GCC_FILES}:{number}: a second row of {cells[1]} for {architecture}")
                table[(architecture, cells[1])] = (cells[2], cells[3])
    return table


def gcc_others(others, programs, gcc_source, gcc_version):
    """The notice's paragraphs of GCC's files under another licence than GCC_LICENCE: others is
    {licence: {(file, source): [the programs that hold it]}}."""
    if not others:
        return textwrap.fill("Each of GCC's files that the programs hold is under that licence, "
                             "as the header of its source file in GCC's source says.", 78) + "\n"
    text = textwrap.fill("Some of GCC's files that the programs hold are under another licence, "
                         "as the header of the source file of each says. Each is named below "
                         "with that source file, as GCC's source tree holds it.", 78) + "\n"
    for licence, files in others.items():
        text += "\n" + textwrap.fill(f"These are {OTHER_LICENCES[licence]}:", 78) + "\n\n"
        width = max(len(file) for file, _ in files)
        for (file, source), holders in sorted(files.items()):
            held = "" if holders == programs else f" ({', '.join(holders)})"
            text += f"  {file:<{width}}  {source}{held}\n"
    return text + "\n" + textwrap.fill(
        f"Debian's source package {gcc_source}, version {gcc_version}, holds GCC's source tree, "
        f"as an archive within its own; apt-get source --download-only "
        f"{gcc_source}={gcc_version} fetches it. There the header of each file named gives "
        "its licence.", 78) + "\n"


def paragraph(text):
    """The text as the continuation lines of a field: each line indented by a blank, an empty
    line written " ."."""
    return "".join(f" {line}\n" if line else " .\n" for line in text.rstrip("\n").split("\n"))


def main(build, output, kit, unpacked, pairs):
    holdings, packages, sources = "", {}, set()
    glibc_package = gcc_package = None
    table, others, programs = gcc_files(), {}, []
    if unpacked:
        sysroot, debs = (os.path.realpath(folder) for folder in unpacked)
        unpacked = (sysroot, unpacked_files(debs))
    for pair in pairs:
        program, _, map_path = pair.partition("=")
        programs.append(program)
        holdings += f"{program}:\n"
        for file, members in gave_code(map_path, build).items():
            path, fields = owner(file, build, unpacked)
            package = fields["Package"]
            packages.setdefault(package, fields)
            family = built_using(fields)
            if len(family) != 1:
                fail(f"{path}, of which the programs hold code, is of {package}, built from "
                     f"{fields['Source']} {fields['Source-Version']} using "
                     f"'{fields['Built-Using']}': not one source of glibc or gcc-N, whose "
                     "licences the notice gives")
            sources.add(family[0])
            # The package of glibc's files, and of GCC's runtime: that of the first file of each.
            if family[0].startswith("glibc "):
                glibc_package = glibc_package or package
            else:
                gcc_package = gcc_package or package
                # Each file of GCC that gave code is in the table, with its licence.
                name = os.path.basename(path)
                architecture = fields["Architecture"]
                for held in [f"{name}({member})" for member in members] or [name]:
                    row = table.get((architecture, held)) or table.get(("*", held))
                    if not row:
                        fail(f"{program} holds {held}, of {package}, which {GCC_FILES} does not "
                             f"name for {architecture}: add its row, with the licence that the "
                             f"header of its source file in {family[0].split()[0]} gives")
                    if row[1] != GCC_LICENCE:
                        holders = others.setdefault(row[1], {}).setdefault((held, row[0]), [])
                        if program not in holders:
                            holders.append(program)
            holdings += (f"  {path}\n    package {package} {fields['Version']}, "
                         f"source {fields['Source']} {fields['Source-Version']}\n")
            if fields["Built-Using"]:
                using = re.sub(r" \(= ([^)]*)\)", r" \1", fields["Built-Using"])
                holdings += f"    built using {using}\n"
            if "File" in fields:
                holdings += f"    unpacked from {fields['File']}\n"
        holdings += "\n"
    holdings = holdings[:-1]
    glibc = sorted(s for s in sources if s.startswith("glibc "))
    gcc = sorted(s for s in sources if not s.startswith("glibc "))
    if len(glibc) != 1 or len(gcc) != 1:
        fail(f"the programs hold code of {sorted(sources)}, not of one glibc and one gcc-N, "
             "whose licences the notice gives")
    (glibc,), (gcc,) = glibc, gcc
    glibc_version = re.fullmatch(r"glibc \(= (.*)\)", glibc)[1]
    gcc_source, gcc_version = re.fullmatch(r"(\S+) \(= (.*)\)", gcc).groups()
    glibc_fields = packages[glibc_package]
    kept = suites(glibc_package, glibc_fields["Version"])
    if kept:
        where = (f"Debian's archive keeps it in the suite {' and '.join(kept)}, from which "
                 f"apt-get source glibc={glibc_version} fetches it while that suite holds it; "
                 "Debian's snapshot archive keeps every version afterwards.")
    else:
        where = ("apt's lists on the machine that built the programs named no suite of "
                 "Debian's archive that keeps it; Debian's snapshot archive keeps every "
                 "version.")
    where = textwrap.fill(f"The source of the GNU C Library that the programs hold is Debian's "
                          f"source package glibc, version {glibc_version}. {where} The source "
                          f"of GCC's files is Debian's source package {gcc_source}, version "
                          f"{gcc_version}, which the snapshot archive keeps too.", 78)
    copyrights = "\n".join(f"  {p.split(':')[0]}.copyright" for p in packages)
    # The copyright file of GCC's package holds the exception's text, to which the notice points.
    gcc_copyright = f"{gcc_package.split(':')[0]}.copyright"
    texts = {package: copyright_of(package, unpacked[0] if "File" in fields else "")
             for package, fields in packages.items()}
    if EXCEPTION not in texts[gcc_package]:
        fail(f"the copyright file of {gcc_package} holds no '{EXCEPTION.decode()}', whose text "
             "the notice says that it holds")

    with open(os.path.join(HERE, "notice.in")) as f:
        notice = f.read()
    for name, value in [("holdings", holdings), ("gcc_source", gcc_source), ("sources", where),
                        ("gcc_others", gcc_others(others, programs, gcc_source, gcc_version)),
                        ("gcc_copyright", gcc_copyright), ("copyrights", copyrights),
                        ("KIT", kit)]:
        notice = notice.replace(f"@{name}@", value)

    os.makedirs(output, exist_ok=True)
    for name in os.listdir(output):
        os.remove(os.path.join(output, name))
    with open(os.path.join(output, "STATIC-LIBRARIES"), "w") as f:
        f.write(notice)
    for package, text in texts.items():
        with open(os.path.join(output, f"{package.split(':')[0]}.copyright"), "wb") as f:
            f.write(text)
    with open(os.path.join(DEBIAN, "copyright")) as f:
        ours = f.read()
    holders = re.search(r"^Copyright: (.*)$", ours, re.M)[1]
    with open(os.path.join(output, "copyright"), "w") as f:
        # The programs stand in bin/ of the release archive and of cmake --install, in usr/bin/
        # of the Debian package, which all carry this file.
        f.write(f"{ours}\nFiles: {' '.join(PROGRAM_FILES)}\n"
                f"Copyright: {holders}\n"
                " Free Software Foundation, Inc., and others: the GNU C Library\n"
                " Free Software Foundation, Inc., and others: GCC's runtime libraries\n"
                "Comment: The programs: in bin/ of the release archive and of cmake --install,\n"
                " in usr/bin/ of the Debian package.\n"
                "License: Expat and LGPL-2.1+ and GPL-3+ with GCC-exception-3.1 exception\n"
                f"{paragraph(notice)}")
    static = ", ".join(sorted(sources))
    with open(os.path.join(build, "static-libraries-fields.cmake"), "w") as f:
        f.write(f'set(built_using "{glibc}")\n'
                f'set(static_built_using "{static}")\n'
                f'set(glibc_package "{glibc_package}")\n'
                f'set(glibc_version "{glibc_version}")\n'
                f'set(gcc_package "{gcc_package} {packages[gcc_package]["Version"]}")\n')


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--owner"] and len(args) == 2:
        _, fields = owner(os.path.abspath(args[1]), os.getcwd(), None)
        print(fields["Package"], fields["Version"])
        sys.exit()
    unpacked = args[4:6] if args[3:4] == ["--unpacked"] else None
    pairs = args[6:] if unpacked else args[3:]
    if len(args) < 4 or (unpacked and len(unpacked) < 2) or not pairs:
        sys.exit(__doc__)
    main(args[0], args[1], args[2], unpacked, pairs)
