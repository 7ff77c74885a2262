"""Static programs linked by another linker than GNU ld, whose maps the notice is read from, get
no release file. This configures the project in a temporary folder as the release preset does
(static and hardened), but linked with -fuse-ld=lld, builds it, and runs cpack there. Configuring
says that no notice is made, and cpack fails with its message and leaves no archive, relink kit,
Debian package, checksum or written offer in the folder or below it."""

import os
import re
import shutil
import tempfile
import unittest

from common import PROGRAMS, ROOT, bounded, main, readelf

LINKER = "lld"
MESSAGE = "The programs are linked statically, but the build made no notice"
# The names of what cpack writes for a release: the archive and the kit (.tar.gz), the package,
# the checksums and the written offer.
RELEASE_FILE = re.compile(r".*\.(tar\.gz|deb|sha256)|.*-offer\.txt")


class NoNotice(unittest.TestCase):
    def test_no_release_file(self):
        if not shutil.which(f"ld.{LINKER}"):
            self.skipTest(f"ld.{LINKER} is not installed")
        env = dict(os.environ, LC_ALL="C")
        with tempfile.TemporaryDirectory() as build:
            p = bounded(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                         "-DSTATIC=ON", "-DHARDEN=ON", "-DBUILD_TESTING=OFF",
                         f"-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld={LINKER}"],
                        capture_output=True, text=True, env=env, guard=300)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            self.assertIn("No notice of the static libraries", p.stdout)
            p = bounded(["cmake", "--build", build, "-j4"], capture_output=True, text=True,
                        env=env, guard=600)
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            # The case is the one meant: static programs, and no notice.
            for program in PROGRAMS:
                self.assertNotIn("INTERP", readelf(os.path.join(build, program), "-l"))
            self.assertFalse(os.path.exists(os.path.join(build, "notices")))
            p = bounded(["cpack"], cwd=build, capture_output=True, text=True, env=env, guard=600)
            self.assertNotEqual(p.returncode, 0, p.stdout + p.stderr)
            self.assertIn(MESSAGE, re.sub(r"\s+", " ", p.stdout + p.stderr))
            written = sorted(os.path.relpath(os.path.join(folder, name), build)
                             for folder, _, names in os.walk(build) for name in names
                             if RELEASE_FILE.fullmatch(name))
            self.assertEqual(written, [], "cpack failed, but wrote release files")


if __name__ == "__main__":
    main()
