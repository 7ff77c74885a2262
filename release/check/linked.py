"""What the checks of a static build share: the linker's map and trace of each program, the
notice's entries, and the Debian packages of the files that gave the programs code."""

import fnmatch
import glob
import io
import os
import re
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from common import PROGRAMS, bounded  # noqa: E402


def link_map(path):
    """What the linker's map at path records: (the files that it loaded, in order, as the map names
    them, and {library: the members that it took from it}). The members come first, under a title
    and an empty line, each at the start of a line as LIBRARY(MEMBER), the library's path without
    parentheses, up to the next empty line; the files loaded come in the memory map, the last
    part, on "LOAD FILE" lines. Paths are as the linker was given them, absolute or relative to the
    folder of the link."""
    taken = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    head, memory_map = text.split("\nLinker script and memory map\n", 1)
    title = "Archive member included to satisfy reference by file (symbol)\n\n"
    members = head[len(title):].split("\n\n", 1)[0] if head.startswith(title) else ""
    # Where the linker notes a local IFUNC function there too, on i386, that line is no member.
    member_line = r"^(?!Local IFUNC function )([^\s()][^()\n]*\.a)\(([^()\s]+)\)"
    for library, member in re.findall(member_line, members, re.M):
        taken.setdefault(library, []).append(member)
    loaded = [f for f in re.findall(r"^LOAD (.*)$", memory_map, re.M) if f != "linker stubs"]
    return loaded, taken


def fields(text):
    """The fields of a control file, the continuation lines of each joined to it by line feeds."""
    result = {}
    for line in text.splitlines():
        if line.startswith(" "):
            result[name] += "\n" + line
        else:
            name, value = line.split(":", 1)
            result[name] = value.strip()
    return result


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
    ours = os.path.join(build, "CMakeFiles") + os.sep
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
            elif not file.startswith(ours) and not file.endswith(".ltrans.o"):
                with open(file, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found[file] = []
    return found


def unpacked(build):
    """{real path: record} of every file of the Debian package files that a cross build unpacked
    into its folder sysroot/, those of its folder debian/, as dpkg-deb reads them; {} where there
    are none. A record is (package, as dpkg -S would name it installed, version, source, source
    version, Built-Using, package file)."""
    found = {}
    for deb in sorted(glob.glob(os.path.join(glob.escape(build), "debian", "*.deb"))):
        control = bounded(["dpkg-deb", "--field", deb], capture_output=True, text=True,
                          check=True).stdout
        fields = dict(re.findall(r"^([\w-]+): (.*)$", control, re.M))
        package = fields["Package"]
        if fields.get("Multi-Arch") == "same":
            package += ":" + fields["Architecture"]
        source, _, version = fields.get("Source", fields["Package"]).partition(" ")
        record = (package, fields["Version"], source, version.strip("()") or fields["Version"],
                  fields.get("Built-Using", ""), os.path.basename(deb))
        data = bounded(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                       check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as t:
            for m in t:
                if m.isfile():
                    found[os.path.realpath(os.path.join(build, "sysroot", m.name))] = record
    return found


def debian_sources(paths, build):
    """{path: (package, [(source, version), ...])}: for each of paths that dpkg knows, or that the
    build folder's unpacked package files hold, the first package that holds it, and the sources of
    glibc or of GCC (gcc-N) that it was built from: its own source, and those that its Built-Using
    names, as for Debian's cross toolchain."""
    records = {}
    files = unpacked(build)
    for path in paths:
        if os.path.realpath(path) in files:
            package, _, source, version, using, _ = files[os.path.realpath(path)]
            records[path] = (package, f"{source} (= {version}), {using}")
    rest = [path for path in paths if path not in records]
    p = bounded(["dpkg-query", "--search", *rest], capture_output=True, text=True)
    owners = {}
    for line in p.stdout.splitlines():
        names, _, path = line.partition(": ")
        if path in rest and " " not in names.replace(", ", ","):
            owners[path] = names.split(", ")[0]
    if owners:
        p = bounded(["dpkg-query", "--show", "--showformat=${binary:Package}\t${source:Package} "
                     "(= ${source:Version}), ${Built-Using}\n", *set(owners.values())],
                    capture_output=True, text=True, check=True)
        built = dict(line.split("\t") for line in p.stdout.splitlines())
        records.update((path, (package, built[package])) for path, package in owners.items())
    return {path: (package, [(name, version) for name, version
                             in re.findall(r"(?:^|, )([^\s,]+) \(= ([^)]+)\)", sources)
                             if re.fullmatch(r"glibc|gcc-\d+", name)])
            for path, (package, sources) in records.items()}
