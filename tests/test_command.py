"""The command line: none does the job; --help and --version answer on standard output; any
other is a usage error, told at once without reading standard input."""

import os
import re
import subprocess
import unittest

from common import HERE, SQSEARCH, STACKGEN, main

with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
    VERSION = re.search(r"project\(\w+ VERSION (\S+)", f.read()).group(1)

# (program, its name, its usage line)
PROGRAMS = [(STACKGEN, b"stackgen", b"usage: stackgen [--help | --version] < cases\n"),
            (SQSEARCH, b"sqsearch", b"usage: sqsearch [--help | --version]\n")]
BAD = [["-x"], ["cases.txt"], [""], ["-"], ["--"], ["-h"], ["--hel"], ["--help=1"],
       ["--help", "--version"], ["--version", "--version"], ["--help", "x"]]


def run(prog, args, stdout=subprocess.PIPE):
    """Runs prog with args and an input pipe that stays open; returns (status, stdout, stderr).
    A program that reads its input waits for ever, and the guard below fails the test."""
    r, w = os.pipe()
    try:
        # The timeout is a guard against a hang, not a timing.
        p = subprocess.run([prog, *args], stdin=r, stdout=stdout, stderr=subprocess.PIPE,
                           timeout=60)
    finally:
        os.close(r)
        os.close(w)
    return p.returncode, p.stdout, p.stderr


class Command(unittest.TestCase):
    def test_help(self):
        for prog, name, usage in PROGRAMS:
            with self.subTest(prog=name):
                status, out, err = run(prog, ["--help"])
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(usage), out)
                self.assertTrue(out.endswith(b"See " + name + b"(1).\n"), out)

    def test_version(self):
        for prog, name, _ in PROGRAMS:
            with self.subTest(prog=name):
                self.assertEqual(run(prog, ["--version"]),
                                 (0, name + b" " + VERSION.encode() + b"\n", b""))

    def test_usage_errors(self):
        for prog, name, usage in PROGRAMS:
            for args in BAD:
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args), (2, b"", usage))

    def test_answer_to_a_full_disk(self):
        for prog, name, _ in PROGRAMS:
            for arg in ("--help", "--version"):
                with self.subTest(prog=name, arg=arg), open("/dev/full", "wb") as full:
                    self.assertEqual(run(prog, [arg], full),
                                     (1, None, name + b": write error: No space left on device\n"))


if __name__ == "__main__":
    main()
