"""The command line: none, or "--" alone, does the job; --help and --version answer on standard
output; any other is a usage error, told at once without reading standard input."""

import os
import unittest

from common import CASES, COMMANDS, LONGEST_ARG, bounded, main, project, usage_error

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
       (["--", "--help", "--help"], b"--help", None),
       # An argument of any length is quoted whole.
       ([LONGEST_ARG], LONGEST_ARG.encode(), None)]


def run(prog, args):
    """Runs prog with args and an input pipe that stays open; returns (status, stdout, stderr).
    A program that reads its input waits for ever, and the bound fails the test."""
    r, w = os.pipe()
    try:
        p = bounded([prog, *args], stdin=r, capture_output=True)
    finally:
        os.close(r)
        os.close(w)
    return p.returncode, p.stdout, p.stderr


class Command(unittest.TestCase):
    def test_help(self):
        for prog, name, usage, _ in COMMANDS:
            for args in (["--help"], ["--help", "--"]):
                with self.subTest(prog=name, args=args):
                    status, out, err = run(prog, args)
                    self.assertEqual((status, err), (0, b""))
                    self.assertTrue(out.startswith(usage), out)
                    self.assertTrue(out.endswith(b"See " + name + b"(1).\n"), out)

    def test_version(self):
        version = project()[1].encode()
        for prog, name, _, _ in COMMANDS:
            for args in (["--version"], ["--version", "--"]):
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args), (0, name + b" " + version + b"\n", b""))

    def test_end_of_options_alone_does_the_job(self):
        # "--" ends the options, as scripts write it before arguments of their own: with none
        # after it, the job is done as without arguments.
        for prog, name, _, _ in COMMANDS:
            with self.subTest(prog=name):
                want = bounded([prog], input=CASES, capture_output=True)
                got = bounded([prog, "--"], input=CASES, capture_output=True)
                self.assertEqual((got.returncode, got.stdout, got.stderr),
                                 (0, want.stdout, b""))
                self.assertTrue(got.stdout)

    def test_usage_errors(self):
        for prog, name, _, _ in COMMANDS:
            for args, arg, added in BAD:
                with self.subTest(prog=name, args=[a[:20] for a in args]):
                    self.assertEqual(run(prog, args), (2, b"", usage_error(name, arg, added)))


if __name__ == "__main__":
    main()
