"""The hardened programs: position-independent, so that their addresses are randomised (but
with LINK=static, where the C library cannot make them so), with full RELRO and a stack that
cannot execute; their own code calls fortified functions and has the stack protector.

The programs are STACKGEN_ELF and SQSEARCH_ELF, linked from the objects listed, colon-separated,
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
        # With LINK=static a program is at a fixed address and has no dynamic section, so no
        # binding to make lazy.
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
        # The objects are read, as a static program holds the C library's own __stack_chk_fail
        # whatever the flags. Both programs' printf calls are fortified (__printf_chk and the
        # like). Only stackgen has an array on its stack for the strong protector to guard.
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
