"""The programs as the kernel loads them: for the processor that PROCESSOR names (as
CMAKE_SYSTEM_PROCESSOR does) and its byte order; statically linked, with no interpreter to load,
when LINK=static, and dynamically linked when LINK=dynamic.

The programs are the files STACKGEN_ELF and SQSEARCH_ELF: those that STACKGEN and SQSEARCH run,
unless these start them under an emulator."""

import os
import re
import unittest

from common import ELF_FILES, main, readelf

# What readelf's header says of a program of each processor that the project is built for: its
# machine and its byte order.
MACHINES = {"x86_64": ("Advanced Micro Devices X86-64", "little"),
            "aarch64": ("AArch64", "little"), "armv7l": ("ARM", "little"),
            "s390x": ("IBM S/390", "big"), "riscv64": ("RISC-V", "little")}


class Elf(unittest.TestCase):
    def test_processor(self):
        processor = os.environ["PROCESSOR"]
        if processor not in MACHINES:
            self.skipTest(f"the test knows the processors {', '.join(MACHINES)}, not {processor}")
        machine, order = MACHINES[processor]
        for prog in ELF_FILES:
            with self.subTest(prog=prog):
                header = readelf(prog, "-h")
                self.assertRegex(header, rf"\n\s*Machine:\s+{re.escape(machine)}\n")
                self.assertRegex(header, rf"\n\s*Data:\s+2's complement, {order} endian\n")

    def test_link(self):
        static = {"static": True, "dynamic": False}[os.environ["LINK"]]
        for prog in ELF_FILES:
            with self.subTest(prog=prog):
                interpreter = "Requesting program interpreter" in readelf(prog, "-l")
                self.assertEqual(not interpreter, static)


if __name__ == "__main__":
    main()
