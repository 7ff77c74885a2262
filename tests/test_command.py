"""The command line: none does the job; --help and --version answer on standard output; any
other is a usage error, told at once without reading standard input."""

import os
import platform
import re
import shutil
import subprocess
import tempfile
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
       (["--help", "x"], b"x"), (["x", "--help"], b"x")]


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


# The registers that hold argc and argv as main begins, for the processors the test knows.
ARGS = {"x86_64": ("$rdi", "$rsi"), "aarch64": ("$x0", "$x1")}


@unittest.skipUnless(shutil.which("gdb"), "gdb is not installed")
@unittest.skipUnless(platform.machine() in ARGS, "gdb test for x86_64 and aarch64 only")
class Gdb(unittest.TestCase):
    """A program started with an empty argument list, which Linux before 5.18 allows (later
    kernels pass one empty argument instead): argc is 0 and argv[0] the end of the list.
    Under gdb, main is entered so, with argv[1] past the end of the list; the programs must
    take it as no arguments and do their job."""

    def test_argc_0(self):
        argc, argv = ARGS[platform.machine()]
        rows = [(STACKGEN, b"1 9 5 0\n", b"POP\nNUM 5\nEND\n\n"), (SQSEARCH, b"", b"1 7 5 5\n")]
        for prog, data, want in rows:
            with self.subTest(prog=prog), tempfile.TemporaryDirectory() as d:
                stdin, stdout = os.path.join(d, "in"), os.path.join(d, "out")
                with open(stdin, "wb") as f:
                    f.write(data)
                # The breakpoint is main's first instruction, before it stores its arguments.
                # The leak checker of a sanitizer build cannot run under gdb.
                script = ["unset environment", "set environment ASAN_OPTIONS=detect_leaks=0",
                          "break *main", f"run < {stdin} > {stdout}",
                          f"set var {argc} = 0", f"set var *(char **){argv} = 0", "continue"]
                commands = [a for line in script for a in ("-ex", line)]
                p = subprocess.run(["gdb", "-nx", "-q", "-batch", *commands, prog],
                                   capture_output=True, stdin=subprocess.DEVNULL)
                self.assertIn(b"exited normally", p.stdout, p.stdout + p.stderr)
                with open(stdout, "rb") as f:
                    self.assertEqual(f.read(), want)


if __name__ == "__main__":
    main()
