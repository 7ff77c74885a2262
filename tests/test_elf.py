"""The programs as the kernel loads them. Elf: statically linked, with no interpreter to load,
when LINK=static, and dynamically linked when LINK=dynamic. Hardened: position-independent, so
that their addresses are randomised, with full RELRO and a stack that cannot execute; and their
own code calls the fortified library functions and has the stack protector.

The programs are the files STACKGEN_ELF and SQSEARCH_ELF (those that STACKGEN and SQSEARCH run,
unless these start them under an emulator), linked from the objects listed, separated by colons,
in STACKGEN_OBJECTS and SQSEARCH_OBJECTS."""

import os
import re
import unittest

import elf
from common import SQSEARCH, STACKGEN, main

PROGRAMS = (os.environ.get("STACKGEN_ELF", STACKGEN), os.environ.get("SQSEARCH_ELF", SQSEARCH))


def calls(variable):
    """The symbols that the objects listed in the environment variable use and do not define."""
    found = set()
    for path in os.environ[variable].split(":"):
        found |= elf.read(path).undefined
    return found


class Elf(unittest.TestCase):
    def test_link(self):
        static = {"static": True, "dynamic": False}[os.environ["LINK"]]
        for prog in PROGRAMS:
            with self.subTest(prog=prog):
                segments = elf.read(prog).segments
                self.assertEqual(elf.PT_INTERP not in [t for t, _ in segments], static)


class Hardened(unittest.TestCase):
    def test_hardened(self):
        for prog in PROGRAMS:
            with self.subTest(prog=prog):
                etype, segments, dynamic, _, _ = elf.read(prog)
                self.assertEqual(etype, elf.ET_DYN)
                types = dict(segments)
                self.assertIn(elf.PT_GNU_RELRO, types)
                self.assertIn(elf.PT_GNU_STACK, types)
                self.assertFalse(types[elf.PT_GNU_STACK] & elf.PF_X, "executable stack")
                self.assertTrue(elf.DT_BIND_NOW in dynamic
                                or dynamic.get(elf.DT_FLAGS, 0) & elf.DF_BIND_NOW
                                or dynamic.get(elf.DT_FLAGS_1, 0) & elf.DF_1_NOW, "lazy binding")

    def test_fortified_and_stack_protector(self):
        # Read from the objects: a statically linked program holds the C library's own
        # __stack_chk_fail whatever the project's flags. Both programs print with the printf
        # family, fortified as __printf_chk and the like. stackgen keeps a message buffer on the
        # stack, which the stack protector guards; sqsearch has no array on its stack, so the
        # strong protector guards none of its functions.
        for variable, guarded in (("STACKGEN_OBJECTS", True), ("SQSEARCH_OBJECTS", False)):
            with self.subTest(objects=variable):
                symbols = calls(variable)
                # Fortified calls need optimisation: FORTIFIED=0 says the build has none.
                if os.environ.get("FORTIFIED", "1") == "1":
                    self.assertTrue([s for s in symbols if re.fullmatch(r"__\w+_chk", s)],
                                    "no fortified call")
                if guarded:
                    self.assertTrue("__stack_chk_fail" in symbols, "no stack protector")


if __name__ == "__main__":
    main()
