"""The programs as the kernel loads them: statically linked, with no interpreter to load, when
LINK=static, and dynamically linked when LINK=dynamic.

The programs are the files STACKGEN_ELF and SQSEARCH_ELF: those that STACKGEN and SQSEARCH run,
unless these start them under an emulator."""

import os
import unittest

from common import SQSEARCH, STACKGEN, main, readelf

PROGRAMS = (os.environ.get("STACKGEN_ELF", STACKGEN), os.environ.get("SQSEARCH_ELF", SQSEARCH))


class Elf(unittest.TestCase):
    def test_link(self):
        static = {"static": True, "dynamic": False}[os.environ["LINK"]]
        for prog in PROGRAMS:
            with self.subTest(prog=prog):
                interpreter = "Requesting program interpreter" in readelf(prog, "-l")
                self.assertEqual(not interpreter, static)


if __name__ == "__main__":
    main()
