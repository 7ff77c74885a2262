"""archive.py ARCHIVE [EMULATOR...]: the release archive and the relink kit beside it.

The archive holds the stripped programs, their manual pages and the texts of share/doc/stackgen/,
at the top of its folder too, its entries 0/0's; its copyright file carries the project's licence
and names the programs in bin/; its programs run, under qemu for another processor. The kit holds
the objects, its script, its README (for a cross build, with the packages to fetch) and the
archive's other texts; its script gives the archive's programs byte for byte, and with a copy of
libc.a in a folder, the maps show the copy taken. The written offer beside them is filled in.
"""

import filecmp
import glob
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from linked import fields, link_map, names_programs
from common import HERE, PROGRAMS, ROOT, RUNS, bounded, one_line, processors, readelf

# The texts of share/doc/stackgen/, each at the top of the folder as well: beside these, the
# Debian copyright file of each package that the notice names, PACKAGE.copyright.
DOCS = {"README", "copyright", "STATIC-LIBRARIES", "glibc-LGPL-2.1"}
FILES = {"bin/stackgen", "bin/sqsearch", "share/man/man1/stackgen.1", "share/man/man1/sqsearch.1"}
# The relink kit's own files; beside them, the texts of DOCS but README, and the copyright files,
# as the archive carries them.
KIT_FILES = {"README", "relink", "objects/main.cpp.o", "objects/stackgen.cpp.o",
             "objects/sqsearch.cpp.o"}
# The project's copyright and licence, with which the copyright file of each begins.
PROJECT_COPYRIGHT = os.path.join(ROOT, "release", "deb", "copyright")
# The lines that begin the LGPL 2.1, and the one that ends its terms, with its blanks made one.
LGPL_TITLE = ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999"]
LGPL_END = "END OF TERMS AND CONDITIONS"


def read_lines(path):
    """The lines of a text file, each with its blanks made one and none at either end; none
    where the file is missing."""
    if not os.path.isfile(path):
        return []
    with open(path) as f:
        return [one_line(line) for line in f]


def read_bytes(path):
    """The bytes of a file; none where it is missing."""
    if not os.path.isfile(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def unpacked(archive, folder, check):
    """Unpacks the archive into folder, checking that its entries are owned by 0/0 and name no user
    or group; returns the path of its one top folder and the files under it."""
    with tarfile.open(archive) as t:
        owners = {(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}
    check(owners == {(0, 0, "", "")}, f"entries owned by (uid, gid, user, group) {owners}")
    bounded(["tar", "-xzf", archive, "-C", folder], check=True)
    (top,) = os.listdir(folder)
    root = os.path.join(folder, top)
    return root, {os.path.relpath(os.path.join(p, f), root) for p, _, fs in os.walk(root)
                  for f in fs}


# The processors whose GNU ld lays a program out otherwise when the C library is found in another
# folder, first in the search: on mips64el its GOT and the code that uses it differ (254 bytes of
# .text, .got and the build ID, seen with the same libc.a in a folder of its own). There the
# programs linked with the copy are run instead of compared with the archive's.
LAYOUT_BY_FOLDER = {"mips64el"}


def relinked(kit, folder, sysroot, *glibc):
    """Runs the kit's script in folder, with the root of the processor's system sysroot (for a
    cross build, the Debian packages that its build folder unpacked) and the folder glibc if one
    is given; returns {program: (the linker's map of it, its bytes)}."""
    os.mkdir(folder)
    bounded([os.path.join(kit, "relink"), *glibc], cwd=folder, check=True,
            stdout=subprocess.DEVNULL, env=dict(os.environ, RELINK_SYSROOT=sysroot))
    found = {}
    for program in PROGRAMS:
        with open(os.path.join(folder, program), "rb") as f:
            found[program] = (link_map(os.path.join(folder, f"{program}.map")), f.read())
    return found


def ran(folder, emulator, check, what):
    """Runs the programs of folder on RUNS, under the emulator: each must give its golden
    output."""
    for prog, stdin, golden in RUNS:
        with open(stdin, "rb") as f:
            p = bounded(emulator + [os.path.join(folder, prog)], stdin=f, capture_output=True)
        with open(os.path.join(HERE, "golden", golden), "rb") as f:
            want = f.read()
        check((p.returncode, p.stdout, p.stderr) == (0, want, b""),
              f"{what} {prog} exits {p.returncode} with {p.stderr!r}, output {p.stdout[:40]!r}...")


def check_kit_readme(readme, sysroot, check):
    """A cross build's kit README, whose commands fetch the package files that the build
    unpacked in sysroot/ (those of the folder debian/ beside it), at their versions, each with
    its own line of apt-get download, but those of Architecture: all, whose files the link does
    not read; root adds their architecture first."""
    if not sysroot:
        return
    debs = sorted(glob.glob(os.path.join(glob.escape(os.path.dirname(sysroot)), "debian", "*.deb")))
    lines = readme.split("\n")
    wanted = set()
    for deb in debs:
        p = bounded(["dpkg-deb", "--show", "--showformat=${Package}:${Architecture}=${Version}",
                     deb], capture_output=True, text=True, check=True)
        if ":all=" in p.stdout:
            continue
        wanted.add(p.stdout)
        name = os.path.basename(deb)
        check(f"    apt-get download {p.stdout}" in lines and f"    {name}" in lines,
              f"the kit's README has no line 'apt-get download {p.stdout}', or does not name "
              f"{name}")
    listed = {line.split()[-1] for line in lines if line.startswith("    apt-get download ")}
    check(debs and listed == wanted,
          f"the kit's README fetches {sorted(listed)}, want {sorted(wanted)}")
    architectures = {name.split(":")[1].split("=")[0] for name in wanted}
    check(len(architectures) == 1 and
          f"    dpkg --add-architecture {min(architectures)} && apt-get update" in lines,
          f"the kit's README does not add the architecture of {sorted(wanted)}")


def check_kit(kit_archive, root, docs, notice, check, emulator, processor, sysroot):
    """The relink kit beside the archive, whose programs are under root, the texts docs at its
    top."""
    name = os.path.basename(kit_archive)
    check(name in one_line(notice), f"STATIC-LIBRARIES does not name the relink kit {name}")
    released = {}
    for program in PROGRAMS:
        with open(os.path.join(root, "bin", program), "rb") as f:
            released[program] = f.read()
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "kit"))
        kit, files = unpacked(kit_archive, os.path.join(d, "kit"), check)
        texts = docs - {"README"}
        want = KIT_FILES | texts
        check(files == want, f"the kit holds {sorted(files)}, want {sorted(want)}")
        for text in sorted(texts & files):
            check(filecmp.cmp(os.path.join(kit, text), os.path.join(root, text), shallow=False),
                  f"the kit's {text} differs from the archive's")
        check_kit_readme(read_bytes(os.path.join(kit, "README")).decode(), sysroot, check)
        ours = relinked(kit, os.path.join(d, "system"), sysroot)
        for program, (_, program_bytes) in ours.items():
            check(program_bytes == released[program],
                  f"the kit's {program}, linked with the system's C library, is not the archive's")
        # The files of the folder of libc.a that gave code, libc.a and the start files, copied
        # to a folder of their own: the linker takes the copies.
        loaded, taken = ours["stackgen"][0]
        (libc,) = [f for f in loaded if os.path.basename(f) == "libc.a"]
        original = os.path.dirname(os.path.realpath(libc))
        copied = sorted({os.path.basename(f) for f in loaded
                         if os.path.dirname(os.path.realpath(f)) == original
                         and (f.endswith(".o") or f in taken)})
        # crti.o and crtn.o among them where the link took the C library's, not GCC's own, as
        # on riscv64.
        check("libc.a" in copied and len({"rcrt1.o", "crt1.o"} & set(copied)) == 1,
              f"copied only {copied}")
        copy = os.path.join(d, "glibc copy")
        os.mkdir(copy)
        for file in copied:
            shutil.copy(os.path.join(original, file), copy)
        theirs = relinked(kit, os.path.join(d, "copy"), sysroot, copy)
        for program, ((loaded, taken), program_bytes) in theirs.items():
            where = {os.path.basename(f): os.path.dirname(os.path.realpath(f)) for f in loaded
                     if os.path.basename(f) in copied}
            check(where == {file: os.path.realpath(copy) for file in copied},
                  f"the kit's {program}, linked with {copy}, loaded {where}")
            check(any(os.path.dirname(f) == copy for f in taken) and
                  not any(os.path.dirname(os.path.realpath(f)) == original
                          and os.path.basename(f) in copied for f in taken),
                  f"the kit's {program} took members of {sorted(taken)}, not of the copy")
            if processor not in LAYOUT_BY_FOLDER:
                check(program_bytes == released[program],
                      f"the kit's {program}, linked with a copy of the C library, is not the "
                      "archive's")
        ran(os.path.join(d, "copy"), emulator, check, "the kit's, linked with a copy,")


def check_offer(offer, notice, check):
    """The written offer beside the archive, NAME-VERSION-Linux-PROCESSOR-offer.txt: filled in for
    the archive's version and processor, the kit and the glibc of the notice, it gives the terms of
    the LGPL's section 6(c) and leaves the publisher's name and address to be written."""
    name = re.fullmatch(r"stackgen-(.+)-Linux-(.+)-offer\.txt", os.path.basename(offer))
    glibc = re.search(r"source package glibc, version (\S+)\. ", one_line(notice))
    check(glibc, "STATIC-LIBRARIES names no version of the source package glibc")
    glibc = glibc[1] if glibc else "-"
    text = read_bytes(offer).decode()
    words = one_line(text)
    wanted = [f"version {name[1]}", f"processor {name[2]}", f"glibc, version {glibc}",
              f"glibc_{glibc.split(':')[-1]}.dsc", os.path.basename(offer)[:-10] +
              "-relink.tar.gz", "section 6(c)", "valid for at least three years",
              "no more than the cost of physically performing this distribution",
              "[[ the publisher's name ]]", "[[ the publisher's postal address"]
    missing = [w for w in wanted if w not in words]
    check(text and not missing and not re.search(r"@\w+@", text),
          f"{offer} is missing, or lacks {missing}, or holds a field not filled in:\n{text}")


def main(archive, emulator):
    name = os.path.basename(archive)
    processor = None
    for p in processors():
        if name.endswith(f"-Linux-{p['debian']}.tar.gz"):
            processor = p["debian"]
            if p["uname"] != platform.machine():
                emulator = emulator or [f"qemu-{p['qemu']}-static"]
    # A cross build's archive is linked with the Debian packages that its build folder, beside
    # it, unpacked in sysroot/: the kit is given those as the root of the processor's system.
    sysroot = os.path.join(os.path.dirname(os.path.abspath(archive)), "sysroot")
    sysroot = sysroot if os.path.isdir(sysroot) else ""
    results = []

    def check(ok, fault):
        results.append(ok)
        if not ok:
            print(f"{archive}: {fault}")

    with tempfile.TemporaryDirectory() as d:
        root, files = unpacked(archive, d, check)
        docs = DOCS | {f for f in files if "/" not in f and f.endswith(".copyright")}
        want = FILES | docs | {f"share/doc/stackgen/{name}" for name in docs}
        check(files == want and len(docs) > len(DOCS),
              f"holds {sorted(files)}, want {sorted(want)} and the copyright files of the "
              "packages that the notice names")
        for name in docs:
            check(filecmp.cmp(os.path.join(root, name),
                              os.path.join(root, "share", "doc", "stackgen", name), shallow=False),
                  f"{name} at the top differs from share/doc/stackgen/{name}")
        with open(PROJECT_COPYRIGHT, "rb") as f:
            project_part = f.read()
        copyright = read_bytes(os.path.join(root, "copyright"))
        ours_first = copyright.startswith(project_part + b"\n")
        check(ours_first, "the copyright file does not begin with the project's copyright and "
              "licence, release/deb/copyright")
        paragraph = fields(copyright[len(project_part) + 1:].decode()) if ours_first else {}
        check(names_programs(paragraph, "bin"),
              f"the copyright file's paragraph of the programs does not name them in bin/: "
              f"{paragraph.get('Files')}")
        lines = read_lines(os.path.join(root, "glibc-LGPL-2.1"))
        check(lines[:2] == LGPL_TITLE and LGPL_END in lines and len(lines) > 400,
              f"glibc-LGPL-2.1 is not the LGPL 2.1 whole: {len(lines)} lines, {lines[:2]}")
        with open(os.path.join(root, "STATIC-LIBRARIES")) as f:
            notice = f.read()
        named = ("glibc-LGPL-2.1", "LGPL-2.1+", "libc.a", "GPL-3+", "/libgcc", "crti.o")
        check(all(name in notice for name in named),
              f"STATIC-LIBRARIES names not every library, licence and text: {notice}")
        check_kit(archive.removesuffix(".tar.gz") + "-relink.tar.gz", root, docs, notice, check,
                  emulator, processor, sysroot)
        check_offer(archive.removesuffix(".tar.gz") + "-offer.txt", notice, check)
        for prog in PROGRAMS:
            check(".symtab" not in readelf(os.path.join(root, "bin", prog), "-S"),
                  f"{prog} is not stripped")
        ran(os.path.join(root, "bin"), emulator, check, "the archive's")
    print(f"archive: {results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
