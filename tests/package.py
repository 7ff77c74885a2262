"""package.py ARCHIVE [EMULATOR...]: the release archive holds the programs, stripped, their
manual pages and the text for users under one folder, the text for users at its top as well, with
the notice of the libraries that the programs carry, STATIC-LIBRARIES, and the full text of the
LGPL 2.1, glibc-LGPL-2.1, which the notice names; every entry is owned by 0/0 and names no user or
group; and the programs run from where it is unpacked, under the emulator when one is given (an
archive for another processor)."""

import os
import sys
import tarfile
import tempfile

from common import HERE, RUNS, bounded, one_line, readelf

FILES = {"README", "STATIC-LIBRARIES", "glibc-LGPL-2.1", "bin/stackgen", "bin/sqsearch",
         "share/man/man1/stackgen.1", "share/man/man1/sqsearch.1", "share/doc/stackgen/README"}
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


def main(archive, emulator):
    results = []

    def check(ok, fault):
        results.append(ok)
        if not ok:
            print(f"{archive}: {fault}")

    with tarfile.open(archive) as t:
        owners = {(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}
    check(owners == {(0, 0, "", "")}, f"entries owned by (uid, gid, user, group) {owners}")
    with tempfile.TemporaryDirectory() as d:
        bounded(["tar", "-xzf", archive, "-C", d], check=True)
        (top,) = os.listdir(d)
        root = os.path.join(d, top)
        files = {os.path.relpath(os.path.join(p, f), root)
                 for p, _, fs in os.walk(root) for f in fs}
        check(files == FILES, f"holds {sorted(files)}, want {sorted(FILES)}")
        lines = read_lines(os.path.join(root, "glibc-LGPL-2.1"))
        check(lines[:2] == LGPL_TITLE and LGPL_END in lines and len(lines) > 400,
              f"glibc-LGPL-2.1 is not the LGPL 2.1 whole: {len(lines)} lines, {lines[:2]}")
        notice = " ".join(read_lines(os.path.join(root, "STATIC-LIBRARIES")))
        named = ("glibc-LGPL-2.1", "LGPL-2.1+", "libc.a", "GPL-3+", "libstdc++.a", "libgcc.a")
        check(all(name in notice for name in named),
              f"STATIC-LIBRARIES names not every library, licence and text: {notice}")
        for prog, stdin, golden in RUNS:
            path = os.path.join(root, "bin", prog)
            check(".symtab" not in readelf(path, "-S"), f"{prog} is not stripped")
            with open(stdin, "rb") as f:
                p = bounded(emulator + [path], stdin=f, capture_output=True)
            with open(os.path.join(HERE, "golden", golden), "rb") as f:
                want = f.read()
            check((p.returncode, p.stdout, p.stderr) == (0, want, b""),
                  f"{prog} exits {p.returncode} with {p.stderr!r}, output {p.stdout[:40]!r}...")
    print(f"package: {results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
