"""The hardened programs: position-independent, so that their addresses are randomised, but for
static programs where the C library cannot make them so (LINK=static), with full RELRO and a stack
that cannot execute; and their own code calls the fortified library
functions and has the stack protector.

The programs are the files STACKGEN_ELF and SQSEARCH_ELF (those that STACKGEN and SQSEARCH run,
unless these start them under an emulator), linked from the objects listed, separated by colons,
in STACKGEN_OBJECTS and SQSEARCH_OBJECTS. FORTIFIED=0 says the build has no fortified calls."""

import os
import re
import unittest

from common import ELF_FILES, main, readelf


def calls(variable):
    """The symbols that the objects listed in the environment variable use and do not define."""
    found = set()
    for path in os.environ[variable].split(":"):
        found |= set(re.findall(r"^\s*\d+:(?:\s+\S+){5}\s+UND\s+(\S+)$", readelf(path, "-s"),
                                re.M))
    return found


class Hardened(unittest.TestCase):
    def test_hardened(self):
        # A static program where the C library has no start file for static-pie (LINK=static)
        # is at a fixed address, and has no dynamic section, so no binding to make lazy.
        fixed = os.environ.get("LINK") == "static"
        for prog in ELF_FILES:
            with self.subTest(prog=prog):
                if not fixed:
                    self.assertRegex(readelf(prog, "-h"), r"Type:\s+DYN ",
                                     "not position-independent")
                segments = readelf(prog, "-l")
                self.assertRegex(segments, r"\n\s*GNU_RELRO\s", "no RELRO")
                # The flags stand between the sizes and the alignment: RW, or RWE when the stack
                # can execute.
                stack = re.search(r"^\s*GNU_STACK(?:\s+\S+){5}\s+(.*?)\s+0x[0-9a-f]+$", segments,
                                  re.M)
                self.assertTrue(stack, "no GNU_STACK segment")
                self.assertNotIn("E", stack.group(1), "executable stack")
                if fixed:
                    self.assertNotRegex(segments, r"\n\s*(DYNAMIC|INTERP)\s", "dynamic parts")
                else:
                    self.assertRegex(readelf(prog, "-d"),
                                     r"\(BIND_NOW\)|\(FLAGS\)\s.*\bBIND_NOW\b"
                                     r"|\(FLAGS_1\)\s.*\bNOW\b", "lazy binding")

    def test_fortified_and_stack_protector(self):
        # Read from the objects: a statically linked program holds the C library's own
        # __stack_chk_fail whatever the project's flags. Both programs print with the printf
        # family, fortified as __printf_chk and the like. stackgen keeps a message buffer on the
        # stack, which the stack protector guards; sqsearch has no array on its stack, so the
        # strong protector guards none of its functions.
        for variable, guarded in (("STACKGEN_OBJECTS", True), ("SQSEARCH_OBJECTS", False)):
            with self.subTest(objects=variable):
                symbols = calls(variable)
                if os.environ.get("FORTIFIED", "1") == "1":
                    self.assertTrue([s for s in symbols if re.fullmatch(r"__\w+_chk", s)],
                                    "no fortified call")
                # Position-independent code of i386 calls __stack_chk_fail_local.
                if guarded:
                    self.assertTrue({"__stack_chk_fail", "__stack_chk_fail_local"} & symbols,
                                    f"no stack protector: {sorted(symbols)}")


if __name__ == "__main__":
    main()
