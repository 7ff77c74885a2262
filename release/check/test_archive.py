"""The release archive, the relink kit and the written offer that cpack writes in RELEASE_DIR,
named RELEASE_NAME.tar.gz, RELEASE_NAME-relink.tar.gz and RELEASE_NAME-offer.txt.

Archive: it holds the stripped programs, their manual pages and the texts of share/doc/stackgen/,
at the top of its folder too, its entries 0/0's; its copyright file carries the project's licence
and names the programs in bin/; its programs run, under qemu for another processor.
Kit: it holds the objects, its script, its README (for a cross build, with the packages to fetch,
those alone whose files the link reads) and the archive's other texts; its script gives the
archive's programs byte for byte, with those packages alone too, and with a copy of libc.a in a
folder, the maps show the copy taken.
Offer: it is filled in for the archive's version and processor, the kit and the notice's glibc;
its date of issue is the day of the release files' time, and it gives the SHA-256 of each
release file and of each file of glibc's source package, as apt's Sources index has them.
"""

import datetime
import filecmp
import glob
import hashlib
import os
import platform
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from common import HERE, PROGRAMS, ROOT, RUNS, bounded, main, one_line, processors, readelf
from inputs import control_fields, link_map, unpacked
from linked import names_programs

RELEASE_DIR = os.environ.get("RELEASE_DIR", "build/release")
RELEASE_NAME = os.environ.get("RELEASE_NAME", "")
ARCHIVE = os.path.join(RELEASE_DIR, RELEASE_NAME + ".tar.gz")
KIT = os.path.join(RELEASE_DIR, RELEASE_NAME + "-relink.tar.gz")
OFFER = os.path.join(RELEASE_DIR, RELEASE_NAME + "-offer.txt")
# A cross build's programs are linked with the Debian packages that its build folder unpacked in
# sysroot/: the kit is given those as the root of the processor's system.
SYSROOT = os.path.abspath(os.path.join(RELEASE_DIR, "sysroot"))
SYSROOT = SYSROOT if os.path.isdir(SYSROOT) else ""
# The texts of share/doc/stackgen/, each at the top of the folder as well: beside these, the
# Debian copyright file of each package that the notice names, PACKAGE.copyright, and the bill
# of materials, RELEASE_NAME.cdx.json.
DOCS = {"README", "copyright", "STATIC-LIBRARIES", "glibc-LGPL-2.1", "gcc-GPL-3"}
FILES = {"bin/stackgen", "bin/sqsearch", "share/man/man1/stackgen.1", "share/man/man1/sqsearch.1"}
# The relink kit's own files; beside them, the texts of DOCS but README, and the copyright files,
# as the archive carries them.
KIT_FILES = {"README", "relink", "objects/main.cpp.o", "objects/stackgen.cpp.o",
             "objects/sqsearch.cpp.o"}
# The project's copyright and licence, with which the copyright file of each begins.
PROJECT_COPYRIGHT = os.path.join(ROOT, "release", "deb", "copyright")
# The licence texts beside the notice: the lines that begin each, with their blanks made one, and
# its number of lines, at least; the terms of each end with END_OF_TERMS.
LICENCES = {"glibc-LGPL-2.1": (["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999"],
                               400),
            "gcc-GPL-3": (["GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"], 600)}
END_OF_TERMS = "END OF TERMS AND CONDITIONS"
# The processors whose GNU ld lays a program out otherwise when the C library is found in another
# folder, first in the search: on mips64el its GOT and the code that uses it differ (254 bytes of
# .text, .got and the build ID, seen with the same libc.a in a folder of its own). There the
# programs linked with the copy are run instead of compared with the archive's.
LAYOUT_BY_FOLDER = {"mips64el"}


def processor():
    """(the processor's name in the release's file names, the emulator that runs its programs
    here: [] on a machine of that processor)."""
    for p in processors():
        if RELEASE_NAME.endswith(f"-Linux-{p['debian']}"):
            emulator = [f"qemu-{p['qemu']}-static"] if p["uname"] != platform.machine() else []
            return p["debian"], emulator
    return None, []


def read_bytes(path):
    """The bytes of a file; none where it is missing."""
    if not os.path.isfile(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def unpack(archive, folder):
    """Unpacks the archive into folder, its entries owned by 0/0 and naming no user or group;
    returns the path of its one top folder and the files under it."""
    if not os.path.isfile(archive):
        raise AssertionError(f"{archive} is missing: cpack writes it (the test release/cpack)")
    with tarfile.open(archive) as t:
        owners = {(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}
    if owners != {(0, 0, "", "")}:
        raise AssertionError(f"{archive}: entries owned by (uid, gid, user, group) {owners}")
    bounded(["tar", "-xzf", archive, "-C", folder], check=True)
    (top,) = os.listdir(folder)
    root = os.path.join(folder, top)
    return root, {os.path.relpath(os.path.join(p, f), root) for p, _, fs in os.walk(root)
                  for f in fs}


def run_programs(test, folder, what):
    """Runs the programs of folder on RUNS, under the processor's emulator: each gives its golden
    output."""
    for prog, stdin, golden in RUNS:
        with test.subTest(what=what, program=prog):
            with open(stdin, "rb") as f:
                p = bounded(processor()[1] + [os.path.join(folder, prog)], stdin=f,
                            capture_output=True)
            with open(os.path.join(HERE, "golden", golden), "rb") as f:
                test.assertEqual((p.returncode, p.stdout, p.stderr), (0, f.read(), b""))


class Unpacked:
    """The release archive, unpacked into a temporary folder for each class of tests: root, its
    top folder, the files under it, and docs, its texts at the top."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.root, cls.files = unpack(ARCHIVE, cls.folder.name)
        cls.docs = DOCS | {f for f in cls.files if "/" not in f
                           and (f.endswith(".copyright") or f == f"{RELEASE_NAME}.cdx.json")}
        with open(os.path.join(cls.root, "STATIC-LIBRARIES")) as f:
            cls.notice = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class Archive(Unpacked, unittest.TestCase):
    def test_files(self):
        want = FILES | self.docs | {f"share/doc/stackgen/{name}" for name in self.docs}
        self.assertEqual(self.files, want)
        self.assertGreater(len(self.docs), len(DOCS),
                           "no copyright file of a package that the notice names")
        for name in self.docs:
            self.assertTrue(filecmp.cmp(os.path.join(self.root, name),
                                        os.path.join(self.root, "share/doc/stackgen", name),
                                        shallow=False),
                            f"{name} at the top differs from share/doc/stackgen/{name}")

    def test_copyright(self):
        # The project's copyright and licence first, then a paragraph that names the programs.
        project_part = read_bytes(PROJECT_COPYRIGHT)
        copyright = read_bytes(os.path.join(self.root, "copyright"))
        self.assertTrue(copyright.startswith(project_part + b"\n"),
                        "the copyright file does not begin with release/deb/copyright")
        paragraph = control_fields(copyright[len(project_part) + 1:].decode())
        self.assertTrue(names_programs(paragraph, "bin"),
                        f"the paragraph of the programs does not name them in bin/: "
                        f"{paragraph.get('Files')}")

    def test_licences_and_notice(self):
        for name, (title, length) in LICENCES.items():
            with self.subTest(licence=name):
                with open(os.path.join(self.root, name)) as f:
                    lines = [one_line(line) for line in f]
                self.assertEqual([line for line in lines if line][:2], title)
                self.assertIn(END_OF_TERMS, lines)
                self.assertGreater(len(lines), length)
        for name in (*LICENCES, "LGPL-2.1+", "libc.a", "GPL-3+", "/libgcc", "crti.o"):
            self.assertIn(name, self.notice)

    def test_programs(self):
        for program in PROGRAMS:
            self.assertNotIn(".symtab", readelf(os.path.join(self.root, "bin", program), "-S"),
                             f"{program} is not stripped")
        run_programs(self, os.path.join(self.root, "bin"), "the archive's")


def relinked(kit, folder, *glibc, sysroot=SYSROOT):
    """Runs the kit's script in folder, with the root of the processor's system sysroot and the
    folder glibc if one is given; returns {program: (the linker's map of it, its bytes)}."""
    os.mkdir(folder)
    bounded([os.path.join(kit, "relink"), *glibc], cwd=folder, check=True,
            stdout=subprocess.DEVNULL, env=dict(os.environ, RELINK_SYSROOT=sysroot))
    return {program: (link_map(os.path.join(folder, f"{program}.map")),
                      read_bytes(os.path.join(folder, program))) for program in PROGRAMS}


def relinked_from(sysroot, folder, loaded):
    """[(path, whether it is in sysroot)] of the files that a link in folder loaded: those of
    sysroot by the path at which their packages install them, the others by their real paths."""
    found = []
    for file in loaded:
        real = os.path.realpath(os.path.join(folder, file))
        inside = real.startswith(os.path.realpath(sysroot) + os.sep)
        found.append((real[len(os.path.realpath(sysroot)):] if inside else real, inside))
    return found


class Kit(Unpacked, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.mkdir(os.path.join(cls.folder.name, "kit"))
        cls.kit, cls.kit_files = unpack(KIT, os.path.join(cls.folder.name, "kit"))
        cls.released = {program: read_bytes(os.path.join(cls.root, "bin", program))
                        for program in PROGRAMS}

    def test_files(self):
        self.assertIn(os.path.basename(KIT), one_line(self.notice),
                      "STATIC-LIBRARIES does not name the relink kit")
        texts = self.docs - {"README"}
        self.assertEqual(self.kit_files, KIT_FILES | texts)
        for text in sorted(texts & self.kit_files):
            self.assertTrue(filecmp.cmp(os.path.join(self.kit, text),
                                        os.path.join(self.root, text), shallow=False),
                            f"the kit's {text} differs from the archive's")

    def test_readme_fetches_what_the_link_reads(self):
        # A cross build's README fetches, each with its own line of apt-get download at its
        # version, those of the package files that the build unpacked in sysroot/ (the folder
        # debian/ beside it) whose files the link reads; root adds their architecture first.
        # Those alone, unpacked into a folder of their own, relink the archive's programs byte
        # for byte, and the link loads a file of each. A native build's kit links with the
        # system's own packages, and its README fetches none: there is nothing here to check.
        if not SYSROOT:
            return
        lines = read_bytes(os.path.join(self.kit, "README")).decode().split("\n")
        debs = {}
        for deb in glob.glob(os.path.join(glob.escape(os.path.dirname(SYSROOT)), "debian",
                                          "*.deb")):
            p = bounded(["dpkg-deb", "--show",
                         "--showformat=${Package}:${Architecture}=${Version}", deb],
                        capture_output=True, text=True, check=True)
            debs[p.stdout] = deb
        self.assertTrue(debs)
        listed = [line.split()[-1] for line in lines if line.startswith("    apt-get download ")]
        self.assertTrue(listed, "the README fetches no package")
        self.assertLessEqual(set(listed), set(debs), "the README fetches a package that the "
                             "build did not unpack")
        for wanted in listed:
            self.assertIn(f"    {os.path.basename(debs[wanted])}", lines)
        (architecture,) = {name.split(":")[1].split("=")[0] for name in listed}
        self.assertIn(f"    dpkg --add-architecture {architecture} && apt-get update", lines)

        folder = os.path.join(self.folder.name, "fetched")
        sysroot = os.path.join(folder, "sysroot")
        os.makedirs(os.path.join(folder, "debian"))
        os.mkdir(sysroot)
        for wanted in listed:
            shutil.copy(debs[wanted], os.path.join(folder, "debian"))
            bounded(["dpkg-deb", "-x", debs[wanted], sysroot], check=True)
        holders = unpacked(os.path.join(folder, "debian"))
        # What each link loaded, a file of the sysroot as the path at which its package installs
        # it: the same with the build's whole sysroot, so that none was found elsewhere, as in
        # the cross compiler's own copies of the libraries.
        whole = {program: relinked_from(SYSROOT, os.path.join(folder, "whole"), loaded)
                 for program, ((loaded, _), _) in
                 relinked(self.kit, os.path.join(folder, "whole")).items()}
        loaded_from = set()
        for program, ((loaded, _), program_bytes) in relinked(
                self.kit, os.path.join(folder, "relinked"), sysroot=sysroot).items():
            with self.subTest(program=program):
                self.assertTrue(program_bytes == self.released[program],
                                f"the kit's {program}, linked with the packages that the README "
                                "fetches, is not the archive's")
                files = relinked_from(sysroot, os.path.join(folder, "relinked"), loaded)
                loaded_from |= {holders[path]["File"] for path, inside in files if inside}
                self.assertEqual(files, whole[program])
        unread = {wanted for wanted in listed
                  if os.path.basename(debs[wanted]) not in loaded_from}
        self.assertFalse(unread, "the README fetches packages of which the link loads no file")

    def test_relinks_the_archives_programs(self):
        # With the system's C library, the script gives the archive's programs; with libc.a and
        # the start files copied to a folder of their own, it takes the copies, and the programs
        # run (and on most processors are the archive's still).
        folder = self.folder.name
        system = relinked(self.kit, os.path.join(folder, "system"))
        for program, (_, program_bytes) in system.items():
            self.assertTrue(program_bytes == self.released[program],
                            f"the kit's {program}, linked with the system's C library, is not "
                            "the archive's")
        loaded, taken = system["stackgen"][0]
        (libc,) = [f for f in loaded if os.path.basename(f) == "libc.a"]
        original = os.path.dirname(os.path.realpath(libc))
        copied = sorted({os.path.basename(f) for f in loaded
                         if os.path.dirname(os.path.realpath(f)) == original
                         and (f.endswith(".o") or f in taken)})
        # crti.o and crtn.o among them where the link took the C library's, not GCC's own, as
        # on riscv64.
        self.assertIn("libc.a", copied)
        self.assertEqual(len({"rcrt1.o", "crt1.o"} & set(copied)), 1, f"copied {copied}")
        copy = os.path.join(folder, "glibc copy")
        os.mkdir(copy)
        for file in copied:
            shutil.copy(os.path.join(original, file), copy)
        for program, ((loaded, taken), program_bytes) in relinked(
                self.kit, os.path.join(folder, "copy"), copy).items():
            with self.subTest(program=program):
                where = {os.path.basename(f): os.path.dirname(os.path.realpath(f))
                         for f in loaded if os.path.basename(f) in copied}
                self.assertEqual(where, {file: os.path.realpath(copy) for file in copied})
                self.assertTrue(any(os.path.dirname(f) == copy for f in taken), taken)
                self.assertFalse([f for f in taken if os.path.basename(f) in copied
                                  and os.path.dirname(os.path.realpath(f)) == original], taken)
                if processor()[0] not in LAYOUT_BY_FOLDER:
                    self.assertTrue(program_bytes == self.released[program],
                                    f"the kit's {program}, linked with a copy of the C "
                                    "library, is not the archive's")
        run_programs(self, os.path.join(folder, "copy"), "the kit's, linked with a copy,")


def glibc_source_sums(version):
    """{file name: SHA-256} of the files of Debian's source package glibc of the version, as the
    Checksums-Sha256 field of its entry in apt's Sources index gives them: its .dsc file and the
    archives that it names."""
    p = bounded(["apt-cache", "showsrc", "--only-source", "glibc"], capture_output=True,
                text=True, env=dict(os.environ, LC_ALL="C"))
    for paragraph in p.stdout.split("\n\n"):
        fields = control_fields(paragraph)
        if fields.get("Version") == version:
            return {name: sum for sum, _, name in
                    (line.split() for line in fields["Checksums-Sha256"].split("\n")[1:])}
    raise AssertionError(f"apt's Sources index has no glibc {version}: apt-cache showsrc "
                         f"glibc: {p.stderr.strip()}")


class Offer(Unpacked, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.text = read_bytes(OFFER).decode()
        glibc = re.search(r"source package glibc, version (\S+)\. ", one_line(cls.notice))
        cls.glibc = glibc and glibc[1]

    def test_filled_in(self):
        # It gives the terms of the LGPL's section 6(c) and leaves the publisher's name and
        # address to be written, in plain lines of less than 80 columns.
        name = re.fullmatch(r"stackgen-(.+)-Linux-(.+)-offer\.txt", os.path.basename(OFFER))
        self.assertTrue(self.glibc, "STATIC-LIBRARIES names no version of the source package glibc")
        self.assertTrue(self.text, f"{OFFER} is missing or empty")
        words = one_line(self.text)
        for wanted in [f"version {name[1]}", f"processor {name[2]}", f"glibc, version {self.glibc}",
                       f"glibc_{self.glibc.split(':')[-1]}.dsc", os.path.basename(KIT),
                       "section 6(c)", "valid for at least three years",
                       "no more than the cost of physically performing this distribution",
                       "[[ the publisher's name ]]", "[[ the publisher's postal address"]:
            self.assertIn(wanted, words)
        self.assertIsNone(re.search(r"@\w+@", self.text), "a field is not filled in")
        self.assertEqual([line for line in self.text.split("\n")
                          if len(line) >= 80 or not line.isascii()], [])

    def test_date_of_issue(self):
        # The day of the time that every entry of the release files carries, SOURCE_DATE_EPOCH,
        # in UTC: the same for every build of the commit.
        with tarfile.open(ARCHIVE) as t:
            (time,) = {m.mtime for m in t}
        self.assertEqual(re.findall(r"^Date of issue: +(\S+)$", self.text, re.M),
                         [datetime.datetime.fromtimestamp(time, datetime.UTC).strftime("%Y-%m-%d")])

    def test_sums(self):
        # Each release file that it covers, the archive, the package where one is made and the
        # kit, with its SHA-256; and each file of glibc's source package, as apt's Sources index
        # gives it; no other.
        files = [ARCHIVE, KIT] + ([os.path.join(RELEASE_DIR, os.environ["DEB"])]
                                  if os.environ.get("DEB") else [])
        wanted = {os.path.basename(file): hashlib.sha256(read_bytes(file)).hexdigest()
                  for file in files}
        wanted.update(glibc_source_sums(self.glibc))
        self.assertIn(f"glibc_{self.glibc.split(':')[-1]}.dsc", wanted)
        named = re.findall(r"^ +(\S+)\n +([0-9a-f]{64})$", self.text, re.M)
        self.assertEqual(len(named), len(dict(named)), "a file is named twice")
        self.assertEqual(dict(named), wanted)


if __name__ == "__main__":
    main()
