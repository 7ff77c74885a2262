"""A program started with an empty argument list, under gdb: skipped where gdb is missing or
cannot run a program (where ptrace is refused, as under another tracer or in many sandboxes)."""

import functools
import os
import platform
import shutil
import subprocess
import tempfile
import unittest

from common import SQSEARCH, STACKGEN, bounded, main

# The registers that hold argc and argv as main begins, for the processors the test knows.
ARGS = {"x86_64": ("$rdi", "$rsi"), "aarch64": ("$x0", "$x1")}


@functools.cache
def why_gdb_cannot_run():
    """None if gdb can run a program here; otherwise why not, in gdb's words."""
    if platform.machine() not in ARGS:
        return f"the test knows the registers of {' and '.join(ARGS)}, not {platform.machine()}"
    if not shutil.which("gdb"):
        return "gdb is not installed"
    p = bounded(["gdb", "-nx", "-q", "-batch", "-ex", "run", shutil.which("true")],
                capture_output=True, stdin=subprocess.DEVNULL, text=True)
    if "exited normally" not in p.stdout:
        said = "; ".join((p.stdout + p.stderr).splitlines())
        return f"gdb cannot run a program here: {said}"
    return None


class Gdb(unittest.TestCase):
    """Linux before 5.18 starts a program with an empty argument list as asked (later kernels
    pass one empty argument instead): argc is 0 and argv[0] the end of the list. Under gdb, main
    is entered so, with argv[1] past the end of the list; the programs must take it as no
    arguments and do their job."""

    def setUp(self):
        reason = why_gdb_cannot_run()
        if reason:
            self.skipTest(reason)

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
                p = bounded(["gdb", "-nx", "-q", "-batch", *commands, prog],
                            capture_output=True, stdin=subprocess.DEVNULL)
                self.assertIn(b"exited normally", p.stdout, p.stdout + p.stderr)
                with open(stdout, "rb") as f:
                    self.assertEqual(f.read(), want)


if __name__ == "__main__":
    main()
