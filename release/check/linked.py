"""What the checks of a static build share: the linker's trace of each program's link, the
notice's entries, and the Debian packages of the files that gave the programs code."""

import fnmatch
import os
import re
import tempfile

from common import PROGRAMS, bounded
from inputs import installed, owners, unpacked


def names_programs(paragraph, folder):
    """Whether the patterns of the Files field of a paragraph of a copyright file, as fields gives
    it, match each program in folder, as the format reads them (* matches any text, / too); and
    are not *, which would give the licence of the programs to every file."""
    patterns = paragraph.get("Files", "").split()
    paths = [f"{folder}/{program}" for program in PROGRAMS]
    return "*" not in patterns and all(any(fnmatch.fnmatchcase(path, p) for p in patterns)
                                       for path in paths)


def notice_entries(text):
    """{program: [(path, package, version, source, source version, built using, package file),
    ...]}: what the notice STATIC-LIBRARIES names for each program, in its order. Each file is a
    line "  PATH", then "    package PACKAGE VERSION, source SOURCE VERSION", where the package was
    built using other sources "    built using SOURCE VERSION[, SOURCE VERSION...]", and where the
    build unpacked it from a package file "    unpacked from FILE"; built using and package file
    are "" where the notice names none."""
    found = {}
    for program, block in re.findall(r"^(\S+):\n((?:  .*\n)+)", text, re.M):
        found[program] = re.findall(
            r"^  (/.*)\n    package (\S+) (\S+), source (\S+) (\S+)\n"
            r"(?:    built using (.*)\n)?(?:    unpacked from (.*)\n)?", block, re.M)
    return found


def traced(build, program):
    """{real path: the members taken of it} of the files that gave code to the program, in the
    order that the linker loaded them, as the linker itself tells it: the program's recorded link
    command (PROGRAM.link) is run again with --trace twice, which names each file opened and each
    member taken. The files that gave code are the objects that are not the project's (whole, no
    members) and the archives that gave members."""
    build = os.path.realpath(build)
    project_objects = os.path.join(build, "CMakeFiles") + os.sep
    with tempfile.TemporaryDirectory() as kit:
        objects, out = os.path.join(kit, "objects"), os.path.join(kit, "out")
        os.mkdir(objects)
        os.mkdir(out)
        with open(os.path.join(build, f"{program}.objects"), "rb") as f:
            for name in f.read().splitlines():
                name = os.fsdecode(name)
                os.symlink(os.path.join(build, name), os.path.join(objects, os.path.basename(name)))
        # A cross build names the folders of its unpacked packages as those of $sysroot.
        script = ('kit=$1\nsysroot=$3\nlink() { shift; "$@" -Wl,--trace,--trace; }\n'
                  '. "$2"\n')
        p = bounded(["sh", "-c", script, "sh", kit, os.path.join(build, f"{program}.link"),
                     os.path.join(build, "sysroot")],
                    cwd=out, capture_output=True, check=True, env=dict(os.environ, LC_ALL="C"))
        opened, gave = [], {}
        for line in os.fsdecode(p.stdout).splitlines():
            if line.startswith("("):
                archive = os.path.realpath(os.path.join(out, line[1:line.rindex(")")]))
                gave.setdefault(archive, []).append(line[line.rindex(")") + 1:])
            else:
                opened.append(os.path.realpath(os.path.join(out, line)))
        if not set(gave) <= set(opened):
            raise AssertionError(f"the linker took members of {set(gave) - set(opened)}, "
                                 "not opened")
        found = {}
        for file in dict.fromkeys(opened):
            if file in gave:
                found[file] = gave[file]
            elif not file.startswith(project_objects) and not file.endswith(".ltrans.o"):
                with open(file, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found[file] = []
    return found


def unpacked_in(build):
    """{real path: the package's fields, as inputs.unpacked gives them} of every file of the
    Debian package files that a cross build unpacked into its folder sysroot/, those of its folder
    debian/; {} where there are none."""
    debs = os.path.join(build, "debian")
    if not os.path.isdir(debs):
        return {}
    sysroot = os.path.join(build, "sysroot")
    return {os.path.realpath(sysroot + path): fields for path, fields in unpacked(debs).items()}


def debian_packages(paths, build):
    """{path: the fields of its package, as inputs.installed or inputs.unpacked gives them}: for
    each of paths that dpkg knows, or that the build folder's unpacked package files hold, the
    first package that holds it."""
    records = {}
    files = unpacked_in(build)
    for path in paths:
        if os.path.realpath(path) in files:
            records[path] = files[os.path.realpath(path)]
    held = owners([path for path in paths if path not in records])
    fields = {package: installed(package) for package in set(held.values())}
    records.update((path, fields[package]) for path, package in held.items())
    return records


def debian_sources(paths, build):
    """{path: (package, [(source, version), ...])}: for each of paths that dpkg knows, or that the
    build folder's unpacked package files hold, the first package that holds it, and the sources of
    glibc or of GCC (gcc-N) that it was built from: its own source, and those that its Built-Using
    names, as for Debian's cross toolchain."""
    result = {}
    for path, record in debian_packages(paths, build).items():
        sources = [(record["Source"], record["Source-Version"])] + re.findall(
            r"(?:^|,)\s*([^\s,(]+) \(= ([^)]+)\)", record["Built-Using"])
        result[path] = (record["Package"], [(name, version) for name, version in sources
                                            if re.fullmatch(r"glibc|gcc-\d+", name)])
    return result
