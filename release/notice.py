"""Writes, once the static programs are linked, what the release carries of others' code in them,
from what the linker's map of each program records it. Into OUTPUT, emptied first, it writes:
  STATIC-LIBRARIES   the notice: each file that gave a program code, with its Debian package and
                     source, then the licences, the relink kit and glibc's source;
  PACKAGE.copyright  the Debian copyright file of each package named there;
  copyright          deb/copyright, then a paragraph for the programs whose text is the notice;
and in BUILD static-libraries-fields.cmake, the facts that deb.cmake, kit.cmake and offer.cmake
take, and bom-data.json, those that bom.py writes the bill of materials of.

A file of another source than glibc or gcc-N, one that dpkg does not know, or one of GCC's that
gcc-files.txt does not name for the processor stops the build, to have its licence added. Every
tool's output is read in the C locale."""

import argparse
import json
import os
import re
import sys
import textwrap

from inputs import apt_policy, installed, link_map, owners, unpacked

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN = os.path.join(HERE, "deb")
FAMILY = re.compile(r"glibc|gcc-\d+")
# Debian's snapshot archive, which keeps every version of every package that Debian published.
SNAPSHOT = "https://snapshot.debian.org/"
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
# The licence of glibc, as its copyright file names it; and the SPDX expression of each licence,
# which the bill of materials gives, with that of the project's, as deb/copyright names it.
GLIBC_LICENCE = "LGPL-2.1+"
SPDX = {"Expat": "MIT", GLIBC_LICENCE: "LGPL-2.1-or-later",
        GCC_LICENCE: "GPL-3.0-or-later WITH GCC-exception-3.1",
        "LGPL-2.1+ with unlimited link permission": "LGPL-2.1-or-later"}
# The title of the exception's text, which the copyright file of GCC's package holds: the notice
# points there for it.
EXCEPTION = b"GCC RUNTIME LIBRARY EXCEPTION"
# The programs, as the copyright file names them.
PROGRAM_FILES = [f"{folder}/{program}" for folder in ("bin", "usr/bin")
                 for program in ("sqsearch", "stackgen")]


def fail(message):
    sys.exit(f"notice.py: {message}")


def gave_code(map_path, build):
    """{path, as the map names it: the members taken of it} of the files that gave code, in the
    order that the linker loaded them: the start files and other objects that are not the
    project's, whole, with no members, and the libraries of which it took members. The project's
    objects are those of the build folder's CMakeFiles/ and, where the compiler optimises at link
    time, those that it writes for the link (NAME.ltrans.o)."""
    try:
        loaded, taken = link_map(map_path)
    except ValueError as e:
        fail(str(e))
    if not loaded:
        fail(f"{map_path} lists no file that the linker loaded")
    project_objects = os.path.join(os.path.realpath(build), "CMakeFiles") + os.sep
    files = {}
    for file in loaded:
        if file.endswith(".a") and file not in taken:
            continue  # searched, but no member taken
        real = os.path.realpath(os.path.join(build, file))
        if file.endswith(".o") and (real.startswith(project_objects)
                                    or file.endswith(".ltrans.o")):
            continue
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


def unpacked_owner(path, unpacked_index):
    """(the path at which its package installs it, the package's fields) of a file of the unpacked
    packages, unpacked_index = (SYSROOT, {path: fields}); None for a file outside SYSROOT."""
    if not unpacked_index:
        return None
    sysroot, index = unpacked_index
    real = os.path.realpath(path)
    if not real.startswith(sysroot + os.sep):
        return None
    installed_path = real[len(sysroot):]
    if installed_path not in index:
        fail(f"no package file of {os.path.dirname(sysroot)} holds {installed_path}, unpacked "
             f"in {sysroot}, which the linker loaded")
    return installed_path, index[installed_path]


def loaded_package_files(map_path, build, unpacked_index):
    """The names of the unpacked package files that hold a file that the linker loaded, as its
    map at map_path records it: whether or not it took code of it, as of libstdc++.a, which it
    searches. These are what a relink of the programs needs of them."""
    loaded, _ = link_map(map_path)
    return {found[1]["File"] for found in
            (unpacked_owner(os.path.join(build, file), unpacked_index) for file in loaded)
            if found}


def owner(file, build, unpacked_index):
    """(the path as dpkg knows it, the fields of the package that holds it, as inputs.installed
    gives them) of a file that a map names: by its path made absolute and plain, else by its real
    path, each also by its other name on a merged /usr. A file of the unpacked packages,
    unpacked_index = (SYSROOT, {path: fields}), is named by the path at which its package installs
    it."""
    plain = os.path.normpath(os.path.join(os.path.abspath(build), file))
    found = unpacked_owner(plain, unpacked_index)
    if found:
        return found
    tried = []
    for path in (plain, os.path.realpath(plain)):
        for name in (path, usr_merged(path)):
            if name and name not in tried:
                tried.append(name)
    found = owners(tried)
    for path in tried:
        if path in found:
            fields = installed(found[path])
            if not fields:
                fail(f"dpkg-query --show {found[path]} names not one package")
            return path, fields
    fail(f"dpkg knows no package that holds {plain} (tried {', '.join(tried)}), of which the "
         "programs hold code: the notice names the package and source of each such file")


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
        "as an archive within its own, and the steps below fetch it. There the header of each "
        "file named gives its licence.", 78) + "\n"


def kept_in(package, fields):
    """The suites of Debian's archive whose lists, on the machine that built the programs, offer
    the package at the version of its fields, as apt-cache policy tells them."""
    return apt_policy(package)[1].get(fields["Version"], [])


def suites_phrase(suites):
    return f"the suite{'s' if len(suites) > 1 else ''} {' and '.join(suites)}"


def source_entries(suites):
    """The arguments of the notice's printf that writes apt's sources: for each suite, the
    deb-src entry's archive and suite, one line each, as a continued line of the shell. The
    commands around them are notice.in's: no line is wider than the notice, and none is a
    here-document, so that each works whether or not its indent is copied."""
    return "".join(f"    \"$key\" '{'debian-security' if s.endswith('-security') else 'debian'}"
                   f" {s}' \\\n" for s in suites)


def built_on():
    """(the system that built the programs, as /etc/os-release names it, such as "Debian GNU/Linux
    13 (trixie)", its VERSION_ID and its VERSION_CODENAME, the name of its suite): that of the
    build root, whose packages gave them code."""
    with open("/etc/os-release") as f:
        release = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', f.read(), re.M))
    version = release.get("VERSION_ID", "")
    return (release.get("PRETTY_NAME", f"{release.get('NAME', 'Linux')} {version}"), version,
            release.get("VERSION_CODENAME", ""))


def paragraph(text):
    """The text as the continuation lines of a field: each line indented by a blank, an empty
    line written " ."."""
    return "".join(f" {line}\n" if line else " .\n" for line in text.rstrip("\n").split("\n"))


def write_bom_data(path, release, project_licence, version, program_packages, packages,
                   other_files):
    """Writes the facts of the bill of materials, as JSON: release, [project, version, release
    name]; licence, the SPDX expression of the project's licence; debian, the VERSION_ID of the
    Debian that built the programs; programs, {program: [its packages]}; packages, {package: its
    fields, the SPDX expression of its licence, and files, {file: {source, licence, terms}} of its
    files under another licence, terms the notice's words of that licence}."""
    data = {"release": release, "licence": SPDX[project_licence], "debian": version,
            "programs": {program: list(held) for program, held in program_packages.items()},
            "packages": {}}
    for package, fields in packages.items():
        glibc = built_using(fields)[0].startswith("glibc ")
        data["packages"][package] = {
            "name": package.split(":")[0], "version": fields["Version"],
            "architecture": fields["Architecture"], "source": fields["Source"],
            "source_version": fields["Source-Version"], "built_using": fields["Built-Using"],
            "licence": SPDX[GLIBC_LICENCE if glibc else GCC_LICENCE],
            "files": {file: {"source": source, "licence": SPDX[licence],
                             "terms": OTHER_LICENCES[licence]}
                      for file, (source, licence) in sorted(other_files.get(package, {}).items())}}
    with open(path, "w") as f:
        json.dump(data, f, indent=2, sort_keys=True)
        f.write("\n")


def main(build, output, kit, unpacked_folders, pairs, release):
    holdings, packages, sources = "", {}, set()
    glibc_package = gcc_package = None
    table, others, programs = gcc_files(), {}, []
    unpacked_index = None
    # For the bill of materials: {program: {package: None}}, the packages of each in order, and
    # {package: {file: (source, licence)}} of GCC's files under another licence.
    program_packages, other_files = {}, {}
    if unpacked_folders:
        sysroot, debs = (os.path.realpath(folder) for folder in unpacked_folders)
        unpacked_index = (sysroot, unpacked(debs))
    read_debs = set()
    for program, map_path in pairs:
        programs.append(program)
        holdings += f"{program}:\n"
        for file, members in gave_code(map_path, build).items():
            path, fields = owner(file, build, unpacked_index)
            package = fields["Package"]
            packages.setdefault(package, fields)
            program_packages.setdefault(program, {})[package] = None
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
                        other_files.setdefault(package, {})[held] = row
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
        read_debs |= loaded_package_files(map_path, build, unpacked_index)
    holdings = holdings[:-1]
    glibc = sorted(s for s in sources if s.startswith("glibc "))
    gcc = sorted(s for s in sources if not s.startswith("glibc "))
    if len(glibc) != 1 or len(gcc) != 1:
        fail(f"the programs hold code of {sorted(sources)}, not of one glibc and one gcc-N, "
             "whose licences the notice gives")
    (glibc,), (gcc,) = glibc, gcc
    glibc_version = re.fullmatch(r"glibc \(= (.*)\)", glibc)[1]
    gcc_source, gcc_version = re.fullmatch(r"(\S+) \(= (.*)\)", gcc).groups()
    # The name of a .dsc file holds the version without its epoch.
    glibc_dsc, gcc_dsc = (f"{source}_{v.split(':')[-1]}.dsc"
                          for source, v in (("glibc", glibc_version), (gcc_source, gcc_version)))
    kept = kept_in(glibc_package, packages[glibc_package])
    gcc_kept = kept_in(gcc_package, packages[gcc_package])
    if kept:
        where = (f"Debian's archive keeps it in {suites_phrase(kept)}, from which the steps "
                 "below fetch it while that suite holds it; Debian's snapshot archive, "
                 f"{SNAPSHOT}, keeps every version afterwards.")
    else:
        where = ("apt's lists on the machine that built the programs named no suite of "
                 f"Debian's archive that keeps it; Debian's snapshot archive, {SNAPSHOT}, "
                 "keeps every version.")
    if gcc_kept:
        gcc_where = (f"in {suites_phrase(gcc_kept)} of Debian's archive and in its snapshot "
                     f"archive; the same steps fetch it, with {gcc_source}={gcc_version} in place "
                     f"of glibc={glibc_version} and {gcc_dsc} in place of {glibc_dsc}.")
    else:
        gcc_where = "which the snapshot archive keeps."
    where = textwrap.fill(
        f"The source of the GNU C Library that the programs hold is Debian's source package "
        f"glibc, version {glibc_version}. {where} The source of GCC's files is Debian's source "
        f"package {gcc_source}, version {gcc_version}, {gcc_where}", 78)
    system, version, codename = built_on()
    # The deb-src entries of the Debian that built the programs, with its security updates, and
    # of any other suite that keeps either source.
    suites = [codename, f"{codename}-security"] if codename else []
    suites = list(dict.fromkeys(suites + kept + gcc_kept))
    copyrights = "\n".join(f"  {p.split(':')[0]}.copyright" for p in packages)
    # The copyright file of GCC's package holds the exception's text, to which the notice points.
    gcc_copyright = f"{gcc_package.split(':')[0]}.copyright"
    texts = {package: copyright_of(package, unpacked_index[0] if "File" in fields else "")
             for package, fields in packages.items()}
    if EXCEPTION not in texts[gcc_package]:
        fail(f"the copyright file of {gcc_package} holds no '{EXCEPTION.decode()}', whose text "
             "the notice says that it holds")

    with open(os.path.join(HERE, "notice.in")) as f:
        notice = f.read()
    for name, value in [("built_on", system), ("holdings", holdings), ("gcc_source", gcc_source),
                        ("sources", where),
                        ("source_entries", source_entries(suites)),
                        ("glibc_version", glibc_version),
                        ("glibc_dsc", glibc_dsc),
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
        project_copyright = f.read()
    holders = re.search(r"^Copyright: (.*)$", project_copyright, re.M)[1]
    project_licence = re.search(r"^License: (.*)$", project_copyright, re.M)[1]
    if project_licence not in SPDX:
        fail(f"{DEBIAN}/copyright gives the project's files the licence {project_licence}, "
             "which SPDX of notice.py does not name: add its SPDX expression")
    with open(os.path.join(output, "copyright"), "w") as f:
        # The programs stand in bin/ of the release archive and of cmake --install, in usr/bin/
        # of the Debian package, which all carry this file.
        f.write(f"{project_copyright}\nFiles: {' '.join(PROGRAM_FILES)}\n"
                f"Copyright: {holders}\n"
                " Free Software Foundation, Inc., and others: the GNU C Library\n"
                " Free Software Foundation, Inc., and others: GCC's runtime libraries\n"
                "Comment: The programs: in bin/ of the release archive and of cmake --install,\n"
                " in usr/bin/ of the Debian package.\n"
                f"License: {project_licence} and {GLIBC_LICENCE} and {GCC_LICENCE} exception\n"
                f"{paragraph(notice)}")
    static = ", ".join(sorted(sources))
    with open(os.path.join(build, "static-libraries-fields.cmake"), "w") as f:
        f.write(f'set(built_using "{glibc}")\n'
                f'set(static_built_using "{static}")\n'
                f'set(glibc_package "{glibc_package}")\n'
                f'set(glibc_version "{glibc_version}")\n'
                f'set(glibc_dsc "{glibc_dsc}")\n'
                f'set(gcc_package "{gcc_package} {packages[gcc_package]["Version"]}")\n'
                f'set(debian_version "{version}")\n'
                # The unpacked package files whose files the links loaded, which the relink kit
                # of a cross build fetches.
                f'set(loaded_debs "{";".join(sorted(read_debs))}")\n')
    if release:
        write_bom_data(os.path.join(build, "bom-data.json"), release, project_licence, version,
                       program_packages, packages, other_files)


def program_map(text):
    """PROGRAM=MAP, an argument, as (PROGRAM, MAP)."""
    program, equals, map_path = text.partition("=")
    if not program or not equals or not map_path:
        raise argparse.ArgumentTypeError(f"'{text}' is not PROGRAM=MAP")
    return program, map_path


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--owner", metavar="FILE",
                        help="print the Debian package that holds FILE and its version, and end")
    parser.add_argument("--unpacked", nargs=2, metavar=("SYSROOT", "DEBS"),
                        help="a cross build's libraries are of the package files in DEBS, "
                        "unpacked into SYSROOT: a file there is named by the path at which its "
                        "package installs it")
    parser.add_argument("--bom", nargs=3, metavar=("PROJECT", "VERSION", "RELEASE"),
                        help="write BUILD/bom-data.json, the facts of the bill of materials of "
                        "the release RELEASE (the name of its files) of PROJECT VERSION")
    parser.add_argument("build", nargs="?", metavar="BUILD", help="the folder of the link")
    parser.add_argument("output", nargs="?", metavar="OUTPUT", help="the folder of the notices")
    parser.add_argument("kit", nargs="?", metavar="KIT", help="the relink kit's name")
    parser.add_argument("pairs", nargs="*", type=program_map, metavar="PROGRAM=MAP",
                        help="each program and the linker's map of it")
    args = parser.parse_args()
    if not args.owner and not (args.build and args.output and args.kit and args.pairs):
        parser.error("BUILD, OUTPUT, KIT and a PROGRAM=MAP are needed, but with --owner")
    return args


if __name__ == "__main__":
    args = arguments()
    if args.owner:
        _, fields = owner(os.path.abspath(args.owner), os.getcwd(), None)
        print(fields["Package"], fields["Version"])
        sys.exit()
    main(args.build, args.output, args.kit, args.unpacked, args.pairs, args.bom)
