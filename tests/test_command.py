"""The command line: none does the job; --help and --version answer on standard output; any
other is a usage error, told at once without reading standard input."""

import os
import re
import subprocess
import unittest

from common import HERE, SQSEARCH, STACKGEN, main

with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
    VERSION = re.search(r"project\(\w+ VERSION (\S+)", f.read()).group(1)

# (program, its name, its usage line, what its usage error adds to the argument it names)
PROGRAMS = [(STACKGEN, b"stackgen", b"usage: stackgen [--help | --version] < cases\n",
             b": the cases are read from standard input"),
            (SQSEARCH, b"sqsearch", b"usage: sqsearch [--help | --version]\n", b"")]
# (a command line, the argument that its usage error names)
BAD = [(["-x"], b"-x"), (["cases.txt"], b"cases.txt"), ([""], b""), (["-"], b"-"),
       (["--"], b"--"), (["-h"], b"-h"), (["--hel"], b"--hel"), (["--help=1"], b"--help=1"),
       (["--help", "--version"], b"--version"), (["--version", "--version"], b"--version"),
       (["--help", "x"], b"x"), (["--version", "x"], b"x"), (["x", "--help"], b"x")]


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
            with self.subTest(prog=name):
                status, out, err = run(prog, ["--help"])
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(usage), out)
                self.assertTrue(out.endswith(b"See " + name + b"(1).\n"), out)

    def test_version(self):
        for prog, name, _, _ in PROGRAMS:
            with self.subTest(prog=name):
                self.assertEqual(run(prog, ["--version"]),
                                 (0, name + b" " + VERSION.encode() + b"\n", b""))

    def test_usage_errors(self):
        for prog, name, usage, why in PROGRAMS:
            for args, arg in BAD:
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args), (2, b"", name + b": unexpected argument '"
                                                       + arg + b"'" + why + b"\n" + usage))


if __name__ == "__main__":
    main()
