"""The command line: none, or "--" alone, does the job; --help and --version answer on standard
output; any other is a usage error, told at once without reading standard input."""

import os
import unittest

from common import (CASES, COMMANDS, HERE, LONGEST_ARG, bounded, main, option_value, project,
                    second_option, unexpected, unknown_option, usage_error)

LONGEST = LONGEST_ARG.encode()
# (a command line, the first line of its usage error: see common.py). The first argument at
# fault is named. Before "--", an argument that begins with "-", but "-" alone, is an option;
# after it every argument is one that the program does not take.
BAD = [(["cases.txt"], unexpected(b"cases.txt")), ([""], unexpected(b"")),
       (["-"], unexpected(b"-")), (["x", "-h"], unexpected(b"x")),
       (["--help", "x"], unexpected(b"x")), (["--version", "x"], unexpected(b"x")),
       (["x", "--help"], unexpected(b"x")),
       (["-x"], unknown_option(b"-x")), (["-h"], unknown_option(b"-h")),
       (["--hel"], unknown_option(b"--hel")), (["--ver"], unknown_option(b"--ver")),
       (["--helpx"], unknown_option(b"--helpx")), (["---help"], unknown_option(b"---help")),
       (["-help"], unknown_option(b"-help")), (["--hel=1"], unknown_option(b"--hel=1")),
       (["--=1"], unknown_option(b"--=1")), (["-h", "x"], unknown_option(b"-h")),
       (["--help", "-h"], unknown_option(b"-h")),
       (["--help=1"], option_value(b"--help", b"--help=1")),
       (["--help="], option_value(b"--help", b"--help=")),
       (["--version=x=y"], option_value(b"--version", b"--version=x=y")),
       (["--help", "--help=1"], option_value(b"--help", b"--help=1")),
       (["--help", "--version"], second_option(b"--version")),
       (["--version", "--help"], second_option(b"--help")),
       (["--version", "--version"], second_option(b"--version")),
       (["--help", "--help"], second_option(b"--help")),
       (["--", "x"], unexpected(b"x")), (["--", "--help"], unexpected(b"--help")),
       (["--", "-h"], unexpected(b"-h")), (["--", "--help=1"], unexpected(b"--help=1")),
       (["--", "--"], unexpected(b"--")), (["--help", "--", "x"], unexpected(b"x")),
       (["--", "--help", "--help"], unexpected(b"--help")),
       # An argument of any length is quoted whole.
       ([LONGEST_ARG], unexpected(LONGEST)),
       (["-" + LONGEST_ARG[1:]], unknown_option(b"-" + LONGEST[1:])),
       (["--help=" + LONGEST_ARG[7:]], option_value(b"--help", b"--help=" + LONGEST[7:]))]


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
        # --help prints its golden copy whole, which begins with the usage line and fits a
        # terminal of 80 columns: at most 79 characters a line.
        for prog, name, usage, _ in COMMANDS:
            with open(os.path.join(HERE, "golden", name.decode() + "-help.out"), "rb") as f:
                golden = f.read()
            with self.subTest(prog=name, golden=True):
                self.assertTrue(golden.startswith(usage), golden)
                self.assertEqual([line for line in golden.splitlines() if len(line) > 79], [])
            for args in (["--help"], ["--help", "--"]):
                with self.subTest(prog=name, args=args):
                    self.assertEqual(run(prog, args), (0, golden, b""))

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
            for args, first in BAD:
                with self.subTest(prog=name, args=[a[:20] for a in args]):
                    self.assertEqual(run(prog, args), (2, b"", usage_error(name, *first)))


if __name__ == "__main__":
    main()
