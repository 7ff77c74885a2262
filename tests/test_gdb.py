"""A program started with an empty argument list, under gdb: skipped where gdb is missing or
cannot run a program (where ptrace is refused, as under another tracer or in many sandboxes)."""

import functools
import os
import platform
import re
import select
import shutil
import signal
import subprocess
import tempfile
import unittest

from common import GUARD, SQSEARCH, STACKGEN, main, proc_stat, started

# The registers that hold argc and argv as main begins, for the processors the test knows.
ARGS = {"x86_64": ("$rdi", "$rsi"), "aarch64": ("$x0", "$x1")}


def end_inferior(pid, sid):
    """Kills the process pid, gdb's inferior, and waits until it has ended, unless it has ended
    already or is not in gdb's session sid (its id was given to another process)."""
    try:
        pidfd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        stat = proc_stat(pid)
        if stat and int(stat[3]) == sid:
            signal.pidfd_send_signal(pidfd, signal.SIGKILL)
            if not select.select([pidfd], [], [], GUARD)[0]:
                raise AssertionError(f"gdb's inferior {pid} outlives SIGKILL")
    finally:
        os.close(pidfd)


def gdb(script, prog):
    """Runs gdb in batch mode on prog with the commands of script; returns what it printed, taken
    in a file, which the inferior cannot hold open as it could a pipe. gdb puts the inferior in a
    group of its own, out of the bound's reach: the script prints its id (info proc), and it is
    killed once gdb has ended."""
    commands = [a for line in script for a in ("-ex", line)]
    with tempfile.TemporaryFile() as log:
        try:
            with started(["gdb", "-nx", "-q", "-batch", *commands, prog],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT) as p:
                p.wait()
        finally:
            log.seek(0)
            out = log.read()
            if m := re.search(rb"^process (\d+)$", out, re.M):
                end_inferior(int(m[1]), p.pid)
    return out


@functools.cache
def why_gdb_cannot_run():
    """None if gdb can run a program here; otherwise why not, in gdb's words."""
    if platform.machine() not in ARGS:
        return f"the test knows the registers of {' and '.join(ARGS)}, not {platform.machine()}"
    if not shutil.which("gdb"):
        return "gdb is not installed"
    out = gdb(["starti", "info proc", "continue"], shutil.which("true"))
    if b"exited normally" not in out:
        said = "; ".join(out.decode(errors="replace").splitlines())
        return f"gdb cannot run a program here: {said}"
    return None


class Gdb(unittest.TestCase):
    """Linux before 5.18 starts a program with an empty argument list as asked (later kernels
    pass one empty argument): argc is 0, argv[0] ends the list and argv[1] is past it. gdb enters
    main so; the programs must take it as no arguments and do their job."""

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
                          "break *main", f"run < {stdin} > {stdout}", "info proc",
                          f"set var {argc} = 0", f"set var *(char **){argv} = 0", "continue"]
                out = gdb(script, prog)
                self.assertIn(b"exited normally", out, out)
                with open(stdout, "rb") as f:
                    self.assertEqual(f.read(), want)


if __name__ == "__main__":
    main()
