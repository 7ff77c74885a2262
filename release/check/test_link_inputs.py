"""A static program is linked again when a library that it was linked with changes, though the
changed file is older than the program, as the files of an upgraded package are. This configures
the project in a temporary folder as the release preset does, with a copy of libc.a first in the
linker's search, builds the programs, adds a member to the copy and gives it an old time, and
builds again."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from common import PROGRAMS, ROOT, bounded, main
from inputs import link_map

CXX = os.environ.get("CXX", "c++")


class LinkInputs(unittest.TestCase):
    def build(self, folder):
        """Builds the programs alone, not the notice, which dpkg could not tell of the copy;
        returns what the build says."""
        p = bounded(["cmake", "--build", folder, "--target", *PROGRAMS], capture_output=True,
                    text=True, guard=600)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        return p.stdout

    def test_changed_library_relinks(self):
        libc = bounded([CXX, "-print-file-name=libc.a"], capture_output=True, text=True,
                       check=True).stdout.strip()
        self.assertTrue(os.path.isabs(libc), f"{CXX} finds no libc.a")
        with tempfile.TemporaryDirectory() as d:
            glibc, build = os.path.join(d, "glibc"), os.path.join(d, "build")
            os.mkdir(glibc)
            copy = shutil.copy(libc, glibc)
            p = bounded(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                         "-DSTATIC=ON", "-DHARDEN=ON", "-DBUILD_TESTING=OFF",
                         f"-DCMAKE_CXX_COMPILER={CXX}", f"-DCMAKE_EXE_LINKER_FLAGS=-L{glibc}"],
                        capture_output=True, text=True, guard=300)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            self.build(build)
            for program in PROGRAMS:
                loaded, _ = link_map(os.path.join(build, f"{program}.map"))
                self.assertIn(copy, loaded, f"{program} is not linked with the copy")
            times = {program: os.stat(os.path.join(build, program)).st_mtime_ns
                     for program in PROGRAMS}
            # Nothing changed: nothing is linked.
            self.assertNotRegex(self.build(build), r"Linking CXX executable")
            # A member more, of no symbol that the programs need, in a file a day older than them.
            empty = os.path.join(d, "empty.o")
            bounded([CXX, "-c", "-x", "c++", os.devnull, "-o", empty], check=True)
            bounded(["ar", "rs", copy, empty], check=True)
            old = min(times.values()) - 86400 * 10**9
            os.utime(copy, ns=(old, old))
            said = self.build(build)
            for program in PROGRAMS:
                with self.subTest(program=program):
                    self.assertRegex(said, rf"Linking CXX executable {re.escape(program)}\b")
                    self.assertNotEqual(os.stat(os.path.join(build, program)).st_mtime_ns,
                                        times[program])


if __name__ == "__main__":
    main()
