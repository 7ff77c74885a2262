"""The programs as the kernel loads them. Elf: statically linked, with no interpreter to load,
when LINK=static, and dynamically linked when LINK=dynamic. Hardened: position-independent, so
that their addresses are randomised, with full RELRO and a stack that cannot execute."""

import os
import unittest

import elf
from common import SQSEARCH, STACKGEN, main

PROGRAMS = (STACKGEN, SQSEARCH)


class Elf(unittest.TestCase):
    def test_link(self):
        static = {"static": True, "dynamic": False}[os.environ["LINK"]]
        for prog in PROGRAMS:
            with self.subTest(prog=prog):
                _, segments, _, _ = elf.read(prog)
                self.assertEqual(elf.PT_INTERP not in [t for t, _ in segments], static)


class Hardened(unittest.TestCase):
    def test_hardened(self):
        for prog in PROGRAMS:
            with self.subTest(prog=prog):
                etype, segments, dynamic, _ = elf.read(prog)
                self.assertEqual(etype, elf.ET_DYN)
                types = dict(segments)
                self.assertIn(elf.PT_GNU_RELRO, types)
                self.assertIn(elf.PT_GNU_STACK, types)
                self.assertFalse(types[elf.PT_GNU_STACK] & elf.PF_X, "executable stack")
                self.assertTrue(elf.DT_BIND_NOW in dynamic
                                or dynamic.get(elf.DT_FLAGS, 0) & elf.DF_BIND_NOW
                                or dynamic.get(elf.DT_FLAGS_1, 0) & elf.DF_1_NOW, "lazy binding")


if __name__ == "__main__":
    main()
