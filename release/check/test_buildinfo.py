"""The record of the build, RELEASE_DIR/RELEASE_NAME.buildinfo, that cpack writes beside the
release files, in the form of Debian's .buildinfo (deb-buildinfo(5)).

Buildinfo: its Checksums-Sha256 lists each release file beside it, the archive, the relink kit,
the written offer and the package DEB where one is made, with its SHA-256 and size; its
Installed-Build-Depends is every package that dpkg-query says is installed, as
NAME:ARCHITECTURE (= VERSION); its Bom-Written-With is the list of bom/written-with of BUILD_DIR,
the packages whose files wrote the bill of materials, maybe in another root, and names the
CycloneDX library; a cross build's Unpacked-Build-Depends is every package file of the
build folder BUILD_DIR's debian/, as dpkg-deb reads it, and a native build has no such field; its
SOURCE_DATE_EPOCH is the time that the archive's entries carry; and it names no date or folder
of the build.
"""

import glob
import hashlib
import os
import re
import tarfile
import unittest

from common import ROOT, bounded, main
from inputs import ENV, control_fields, unpacked

BUILD = os.environ.get("BUILD_DIR", "build/release")
RELEASE_DIR = os.environ.get("RELEASE_DIR", BUILD)
RELEASE_NAME = os.environ.get("RELEASE_NAME", "")
BUILDINFO = os.path.join(RELEASE_DIR, RELEASE_NAME + ".buildinfo")
# The release files that it lists, by their names beside it.
RELEASE_FILES = [RELEASE_NAME + suffix
                 for suffix in (".tar.gz", "-relink.tar.gz", "-offer.txt", ".cdx.json")]
RELEASE_FILES += [os.environ["DEB"]] if os.environ.get("DEB") else []
# Its fields, in order; Unpacked-Build-Depends is a cross build's alone. Among those of
# deb-buildinfo(5) it leaves out Build-Date, Build-Path, Build-Kernel-Version and Build-Tainted-By,
# which name the day, folder and machine of the build.
FIELDS = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Sha256",
          "Build-Origin", "Build-Architecture", "Environment", "Installed-Build-Depends",
          "Bom-Written-With", "Unpacked-Build-Depends"]
# A date or a time of day, as date(1), RFC 2822 or ISO 8601 write them.
DATE = r"\b\d{4}-\d\d-\d\d\b|\b\d\d:\d\d:\d\d\b|\b(Mon|Tue|Wed|Thu|Fri|Sat|Sun),? "


def lines(value):
    """The lines of a field's value that continue it, each stripped, with no comma at its end."""
    return [line.strip().rstrip(",") for line in value.split("\n") if line.strip()]


def dpkg(*command):
    """The output of a run of dpkg's command, in the C locale."""
    return bounded(list(command), env=ENV, capture_output=True, text=True, check=True).stdout


class Buildinfo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(BUILDINFO):
            raise AssertionError(f"{BUILDINFO} is missing: cpack writes it (the test "
                                 "release/cpack)")
        with open(BUILDINFO, encoding="utf-8") as f:
            cls.text = f.read()
        cls.fields = control_fields(cls.text)

    def test_fields(self):
        debs = glob.glob(os.path.join(glob.escape(BUILD), "debian", "*.deb"))
        self.assertEqual(list(self.fields), FIELDS if debs else FIELDS[:-1])
        with tarfile.open(os.path.join(RELEASE_DIR, RELEASE_FILES[0])) as t:
            (time,) = {m.mtime for m in t}
        self.assertEqual(lines(self.fields["Environment"]), [f'SOURCE_DATE_EPOCH="{time}"'])
        self.assertEqual(self.fields["Build-Architecture"],
                         dpkg("dpkg", "--print-architecture").strip())

    def test_checksums(self):
        # SHA-256, size and name of each release file, by name.
        want = []
        for name in sorted(RELEASE_FILES):
            path = os.path.join(RELEASE_DIR, name)
            with open(path, "rb") as f:
                sha256 = hashlib.sha256(f.read()).hexdigest()
            want.append(f"{sha256} {os.path.getsize(path)} {name}")
        self.assertEqual(lines(self.fields["Checksums-Sha256"]), want)

    def test_installed_build_depends(self):
        # Every package that dpkg has installed, each with its architecture; those removed with
        # their configuration files kept, or half installed, are not.
        out = dpkg("dpkg-query", "--show",
                   "--showformat=${Package}:${Architecture} (= ${Version})\t${Status}\n")
        want = sorted(package for package, status in (line.split("\t") for line in
                                                      out.splitlines())
                      if status.split()[-1] == "installed")
        self.assertTrue(want)
        # In that order, so that the same packages give the same bytes.
        self.assertEqual(lines(self.fields["Installed-Build-Depends"]), want)

    def test_bom_written_with(self):
        # The packages of the root that wrote the bill of materials, as bom.py found them, with
        # the library among them whatever its version.
        with open(os.path.join(BUILD, "bom", "written-with")) as f:
            want = f.read().splitlines()
        self.assertEqual(lines(self.fields.get("Bom-Written-With", "")), want)
        self.assertTrue([p for p in want if p.startswith("python3-cyclonedx-lib:all (= ")], want)

    def test_unpacked_build_depends(self):
        # Those of a cross build's package files in debian/, which sysroot.cmake unpacked.
        debs = os.path.join(BUILD, "debian")
        names = sorted(os.path.basename(d) for d in glob.glob(os.path.join(glob.escape(debs),
                                                                           "*.deb")))
        if not names:
            self.assertNotIn("Unpacked-Build-Depends", self.fields)
            return
        packages = {fields["File"]: fields for fields in unpacked(debs).values()}
        self.assertEqual(sorted(packages), names, "a package file of debian/ holds no file")
        want = sorted(f"{p['Package'].split(':')[0]}:{p['Architecture']} (= {p['Version']})"
                      for p in packages.values())
        self.assertEqual(lines(self.fields.get("Unpacked-Build-Depends", "")), want)

    def test_names_no_date_or_folder(self):
        # The fields are those of FIELDS alone, each checked whole above, so no host name can
        # stand in it either.
        for folder in {os.path.abspath(BUILD), os.path.realpath(BUILD), ROOT,
                       os.path.realpath(ROOT)}:
            self.assertFalse(folder in self.text, f"it names the folder {folder}")
        self.assertIsNone(re.search(DATE, self.text), "it names a date or time of day")


if __name__ == "__main__":
    main()
