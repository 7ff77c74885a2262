"""The command line: none, or "--" alone, does the job; --help and --version answer on standard
output; any other is a usage error, told at once without reading standard input."""

import os
import re
import subprocess
import unittest

from common import HERE, SQSEARCH, STACKGEN, main
from test_io import CASES

with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
    VERSION = re.search(r"project\(\w+ VERSION (\S+)", f.read()).group(1)

# (program, its name, its usage line, what its usage error adds to an argument that is not an
# option it knows)
PROGRAMS = [(STACKGEN, b"stackgen", b"usage: stackgen [--help | --version] < cases\n",
             b": the cases are read from standard input"),
            (SQSEARCH, b"sqsearch", b"usage: sqsearch [--help | --version]\n", b"")]
ONE = b": one option at most"  # what a usage error adds to a second option
# (a command line, the argument that its usage error names, and what it adds to it: ONE, or
# None for the program's own words). After "--" every argument is one that is not an option.
BAD = [(["-x"], b"-x", None), (["cases.txt"], b"cases.txt", None), ([""], b"", None),
       (["-"], b"-", None), (["-h"], b"-h", None), (["--hel"], b"--hel", None),
       (["--help=1"], b"--help=1", None), (["--help", "x"], b"x", None),
       (["--version", "x"], b"x", None), (["x", "--help"], b"x", None),
       (["--help", "--version"], b"--version", ONE), (["--version", "--help"], b"--help", ONE),
       (["--version", "--version"], b"--version", ONE), (["--help", "--help"], b"--help", ONE),
       (["--", "x"], b"x", None), (["--", "--help"], b"--help", None),
       (["--", "--"], b"--", None), (["--help", "--", "x"], b"x", None),
       (["--", "--help", "--help"], b"--help", None)]


def run(prog, args):
    """Runs prog with args and an input pipe that stays open; returns (status, stdout, stderr).
    A program that reads its input waits for ever, and the guard below fails the test."""
    r, w = os.pipe()
    try:
        # The timeout is a guard against a hang, not a timing.
        p = subprocess.run([prog, *args], stdin=r, capture_output=True, timeout=60)
    finally:
        os.close(r)
        os.close(w)
    return p.returncode, p.stdout, p.stderr


class Command(unittest.TestCase):
    def test_help(self):
        for prog, name, usage, _ in PROGRAMS:
            for args in (["--help"], ["--help", "--"]):
                with self.subTest(prog=name, args=args):
                    status, out, err = run(prog, args)
                    self.assertEqual((status, err), (0, b""))
                    self.assertTrue(out.startswith(usage), out)
                    self.assertTrue(out.endswith(b"See " + name + b"(1).\n"), out)

    def test_version(self):
        for prog, name, _, _ in PROGRAMS:
            for args in (["--version"], ["--version", "--"]):
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args),
                                     (0, name + b" " + VERSION.encode() + b"\n", b""))

    def test_end_of_options_alone_does_the_job(self):
        # "--" ends the options, as scripts write it before arguments of their own: with none
        # after it, the job is done as without arguments.
        for prog, name, _, _ in PROGRAMS:
            with self.subTest(prog=name):
                want = subprocess.run([prog], input=CASES, capture_output=True, timeout=60)
                got = subprocess.run([prog, "--"], input=CASES, capture_output=True, timeout=60)
                self.assertEqual((got.returncode, got.stdout, got.stderr),
                                 (0, want.stdout, b""))
                self.assertTrue(got.stdout)

    def test_usage_errors(self):
        for prog, name, usage, why in PROGRAMS:
            for args, arg, added in BAD:
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args), (2, b"", name + b": unexpected argument '"
                                                       + arg + b"'" + (added or why) + b"\n"
                                                       + usage))


if __name__ == "__main__":
    main()
