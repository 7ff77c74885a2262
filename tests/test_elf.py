"""The programs as the kernel loads them: the machine, class, byte order and ABI of PROCESSOR
(CMAKE_SYSTEM_PROCESSOR), and the link that LINK names: static-pie (no interpreter, loaded
anywhere), static (no interpreter, at a fixed address) or dynamic.

The programs are the files STACKGEN_ELF and SQSEARCH_ELF, which STACKGEN and SQSEARCH may run
under an emulator."""

import os
import re
import unittest

from common import ELF_FILES, main, processors, readelf

# What readelf's header says of a program of each processor, by what uname -m says there:
# machine, class, byte order and a word of its flags that tells the ABI ("-" for none).
MACHINES = {p["uname"]: (p["machine"], p["class"], p["order"], p["flag"]) for p in processors()}


class Elf(unittest.TestCase):
    def test_processor(self):
        processor = os.environ["PROCESSOR"]
        if processor not in MACHINES:
            self.skipTest(f"the test knows the processors {', '.join(MACHINES)}, not {processor}")
        machine, elf_class, order, flag = MACHINES[processor]
        for prog in ELF_FILES:
            with self.subTest(prog=prog):
                header = readelf(prog, "-h")
                self.assertRegex(header, rf"\n\s*Machine:\s+{re.escape(machine)}\n")
                self.assertRegex(header, rf"\n\s*Class:\s+{elf_class}\n")
                self.assertRegex(header, rf"\n\s*Data:\s+2's complement, {order} endian\n")
                if flag != "-":
                    self.assertRegex(header, rf"\n\s*Flags:\s+.*\b{re.escape(flag)}")

    def test_link(self):
        # A static-pie program is of type DYN, loaded anywhere, with no interpreter; a static one
        # of type EXEC.
        link = os.environ["LINK"]
        for prog in ELF_FILES:
            with self.subTest(prog=prog):
                interpreter = "Requesting program interpreter" in readelf(prog, "-l")
                self.assertEqual(not interpreter, link in ("static-pie", "static"))
                if link != "dynamic":
                    kind = "DYN" if link == "static-pie" else "EXEC"
                    self.assertRegex(readelf(prog, "-h"), rf"\n\s*Type:\s+{kind} ")


if __name__ == "__main__":
    main()
