"""The programs' reads and writes as strace sees them, and as it makes them fail or come back
short: skipped where strace is missing or cannot trace (where ptrace is refused, as under another
tracer or in many sandboxes)."""

import functools
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from common import (CASES, COMMANDS, LONGEST_ARG, READ, SQSEARCH, STACKGEN, bounded, main,
                    option_value, pieces, stackgen, unexpected, unknown_option, usage_error)

# The leak checker of a sanitizer build cannot run under strace.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


@functools.cache
def why_strace_cannot_trace():
    """None if strace can trace a program here; otherwise why not, in strace's words."""
    if not shutil.which("strace"):
        return "strace is not installed"
    p = bounded(["strace", "-o", "/dev/null", "true"], stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        said = "; ".join(p.stderr.decode(errors="replace").splitlines())
        return f"strace cannot trace here (status {p.returncode}): {said}"
    return None


def syscalls(data, stdout):
    """Runs stackgen on data under strace; returns its reads and writes as (call, fd, bytes)."""
    with tempfile.TemporaryDirectory() as d:
        log = os.path.join(d, "log")
        bounded(["strace", "-qq", "-e", "trace=read,write", "-xx", "-s", "65536", "-o", log,
                 STACKGEN], input=data, stdout=stdout, stderr=subprocess.DEVNULL, env=ENV)
        with open(log) as f:
            calls = re.findall(r'^(read|write)\((\d+), "((?:\\x[0-9a-f]{2})*)"', f.read(), re.M)
    return [(call, int(fd), bytes.fromhex(data.replace("\\x", ""))) for call, fd, data in calls]


def injected(argv, data, injects, stream=1):
    """Runs argv on data, a file, with its output, or its standard error where stream is 2, to a
    file, under strace, which tampers with its calls as each -e inject=INJECT of injects says;
    the other stream is a pipe. Only the calls on those two files count and are touched (-P): a
    dynamically linked build's loader reads its libraries, and fails if such a read is
    interrupted. Returns (status, output, standard error)."""
    with tempfile.TemporaryDirectory() as d:
        stdin, written = os.path.join(d, "in"), os.path.join(d, "out")
        with open(stdin, "wb") as f:
            f.write(data)
        options = [o for inject in injects for o in ("-e", "inject=" + inject)]
        with open(stdin, "rb") as i, open(written, "wb") as o:
            files = ({"stdout": o, "stderr": subprocess.PIPE} if stream == 1
                     else {"stdout": subprocess.PIPE, "stderr": o})
            p = bounded(["strace", "-qq", "-o", "/dev/null", "-P", stdin, "-P", written,
                         *options, *argv], stdin=i, **files, env=ENV)
        with open(written, "rb") as f:
            text = f.read()
        return (p.returncode, text, p.stderr) if stream == 1 else (p.returncode, p.stdout, text)


def message_calls(argv, injects):
    """Runs argv, which ends with a message on standard error, under strace, which tampers with
    its calls as each -e inject=INJECT of injects says. Returns (status, standard error, the
    write and writev calls on it as (call, the value it returned))."""
    with tempfile.TemporaryDirectory() as d:
        log, stderr = os.path.join(d, "log"), os.path.join(d, "err")
        options = [o for inject in injects for o in ("-e", "inject=" + inject)]
        with open(stderr, "wb") as err:
            p = bounded(["strace", "-qq", "-o", log, "-e", "trace=write,writev", *options, *argv],
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=ENV)
        with open(log) as f:
            calls = re.findall(r"^(writev?)\(2, .*\) += (-?\d+)", f.read(), re.M)
        with open(stderr, "rb") as f:
            return p.returncode, f.read(), [(call, int(value)) for call, value in calls]


class Strace(unittest.TestCase):
    def setUp(self):
        reason = why_strace_cannot_trace()
        if reason:
            self.skipTest(reason)

    def test_flushes(self):
        # Each NUM line with a value is written at once; the other lines wait for the next
        # NUM line, or for the end of their program, which is written before the next count
        # is read.
        calls = syscalls(CASES, subprocess.PIPE)
        self.assertEqual([data for call, fd, data in calls if call == "write" and fd == 1],
                         pieces(stackgen(CASES)[1]))

    def test_nothing_more_after_a_failed_write(self):
        # The first NUM line fails to be written: no more writes, and no more input read
        # than the first buffer, though the input is several buffers long.
        with open("/dev/full", "wb") as full:
            calls = syscalls(b"2 1 3 2 5\n" * 10000 + b"0\n", full)
        self.assertEqual([(call, fd) for call, fd, _ in calls if fd in (0, 1)],
                         [("read", 0), ("write", 1)])

    def test_short_and_interrupted_calls(self):
        # A short write is followed by the rest of its text, once, from the first byte that it
        # did not take: retval=N skips a call and returns N, so exactly those N bytes are
        # missing, and the next call shows where the program went on. A usage error goes out in
        # one writev(2) and then write calls, both cut short here. An interrupted call is made
        # again (when=1+2: every other call fails with EINTR). stackgen's input takes 3 reads.
        data = b" " * (2 * READ) + CASES
        out = stackgen(CASES)[1]
        first = len(pieces(out)[0])
        line = b"1 7 5 5\n"
        # (program and arguments, input, the stream of its text, what strace injects, what that
        # stream gets)
        rows = [([STACKGEN], data, 1, ["write:retval=3:when=2"], out[:first] + out[first + 3:]),
                ([STACKGEN], data, 1, ["write:error=EINTR:when=1+2"], out),
                ([STACKGEN], data, 1, ["read:error=EINTR:when=1+2"], out),
                ([SQSEARCH], b"", 1, ["write:retval=3:when=1"], line[3:]),
                ([SQSEARCH], b"", 1, ["write:error=EINTR:when=1+2"], line)]
        longest = LONGEST_ARG.encode()
        for prog, name, _, _ in COMMANDS:
            about = bounded([prog, "--help"], stdin=subprocess.DEVNULL,
                            capture_output=True).stdout
            message = usage_error(name, *unexpected(longest))
            start = message.index(longest)
            cut = start + 5  # inside the argument
            rows += [([prog, "--help"], b"", 1, ["write:retval=100:when=1"], about[100:]),
                     ([prog, "--help"], b"", 1, ["write:error=EINTR:when=1+2"], about),
                     ([prog, LONGEST_ARG], b"", 2, ["writev:retval=3:when=1",
                                                    "write:retval=5:when=1"], message[8:]),
                     ([prog, LONGEST_ARG], b"", 2, [f"writev:retval={cut}:when=1",
                                                    "write:retval=4096:when=1"],
                      message[cut + 4096:]),
                     ([prog, LONGEST_ARG], b"", 2, ["writev:retval=3:when=1",
                                                    "write:error=EINTR:when=1"], message[3:])]
        for argv, given, stream, injects, text in rows:
            with self.subTest(prog=os.path.basename(argv[0]), args=[a[:20] for a in argv[1:]],
                              injects=injects):
                status, stdout, stderr = injected(argv, given, injects, stream)
                got, other = (stdout, stderr) if stream == 1 else (stderr, stdout)
                self.assertEqual((status, other), (0 if stream == 1 else 2, b""))
                # The text is compared alone: the message of two bytes objects shows where they
                # part, where the diff of two tuples that hold 128 KiB can take minutes.
                self.assertEqual(got, text)

    def test_failed_read_cuts_a_bad_token(self):
        # The first read ends inside a token, whose quote the next read would complete. When
        # that read fails, a token already known to be bad is quoted as far as it came, marked
        # as cut with "...", even at 24 bytes, and the read's reason follows; digits not yet
        # known to be bad are a read error alone.
        eio = ["read:error=EIO:when=2"]
        nan = b"stackgen: line 1: case 1: not a whole number: "
        failed = b": read error: Input/output error"
        # (the token's bytes in the first read, the rest of it, what strace injects, the message)
        rows = [(b"xa", b"bc", [], nan + b"'xabc'"),
                (b"xa", b"bc", eio, nan + b"'xa'..." + failed),
                (b"x" * 24, b"yz", eio, nan + b"'" + b"x" * 24 + b"'..." + failed),
                (b"12", b"a", eio, b"stackgen: case 1" + failed)]
        for first, rest, injects, message in rows:
            data = b"1 9" + b" " * (READ - 3 - len(first)) + first + rest + b" 0"
            with self.subTest(first_read_ends_after=first, injects=injects):
                self.assertEqual(injected([STACKGEN], data, injects), (1, b"", message + b"\n"))

    def test_write_that_takes_nothing(self):
        # A write of standard output that returns 0, taking none of its bytes, would be made
        # again for ever: it ends the run as a write error, with the reason of a full disk.
        # strace makes every write on standard output alone return 0, so the message gets out.
        no_space = b": write error: No space left on device\n"
        for prog, name, _, _ in COMMANDS:
            data = CASES if prog == STACKGEN else b""
            for args in ([], ["--help"]):
                with self.subTest(prog=name, args=args):
                    self.assertEqual(injected([prog, *args], data, ["write:retval=0"]),
                                     (1, b"", name + no_space))

    def test_interrupted_and_failed_waits(self):
        # A read or write that fails with EAGAIN, as on a non-blocking descriptor that is not
        # ready, is followed by a wait in poll(2). An interrupted wait is made again, and the
        # output is whole; a wait that fails ends the run at once with its reason, on every
        # text that a program writes.
        # (program and arguments, input, the call made to fail, the message that starts the
        # output's write error)
        runs = [([STACKGEN], CASES, "read", b"stackgen: case 1: read error"),
                ([STACKGEN], CASES, "write", b"stackgen: write error"),
                ([STACKGEN, "--help"], b"", "write", b"stackgen: write error"),
                ([SQSEARCH], b"", "write", b"sqsearch: write error"),
                ([SQSEARCH, "--version"], b"", "write", b"sqsearch: write error")]
        for argv, data, call, message in runs:
            out = bounded(argv, input=data, capture_output=True).stdout
            ready = f"{call}:error=EAGAIN:when=1"
            with self.subTest(argv=argv, call=call, wait="interrupted"):
                self.assertEqual(injected(argv, data, [ready, "poll:error=EINTR:when=1"]),
                                 (0, out, b""))
            with self.subTest(argv=argv, call=call, wait="failed"):
                self.assertEqual(injected(argv, data, [ready, "poll:error=ENOMEM"]),
                                 (1, b"", message + b": Cannot allocate memory\n"))

    def test_usage_error_in_one_call(self):
        # A usage error goes out in one writev(2) of its parts, whatever the length of the
        # argument that it quotes. An interrupted call is made again. A failed call, or a failed
        # write of what a short one left, is not made again, and nothing is left to say it.
        # A call cut short is followed by the rest of the message, from the first byte that it
        # did not write: none, in the first part, in the argument, at its end, or the last byte.
        # A write of the rest that takes nothing ends the attempt, as a failed one does. Each
        # kind of usage error, that of an argument not taken, of an unknown option and of an
        # option given a value, quotes the longest argument.
        longest = LONGEST_ARG.encode()
        args = [("abcdefghij", unexpected(b"abcdefghij")), (LONGEST_ARG, unexpected(longest)),
                ("-" + LONGEST_ARG[1:], unknown_option(b"-" + longest[1:])),
                ("--help=" + LONGEST_ARG[7:], option_value(b"--help", b"--help=" + longest[7:]))]
        for prog, name, _, _ in COMMANDS:
            for arg, first in args:
                shown = (arg[:10], len(arg))
                message = usage_error(name, *first)
                # (what strace injects, what standard error gets, the calls that write it)
                rows = [([], message, [("writev", len(message))]),
                        (["writev:error=EINTR:when=1"], message,
                         [("writev", -1), ("writev", len(message))]),
                        (["writev:error=EIO"], b"", [("writev", -1)]),
                        (["writev:retval=3:when=1", "write:error=EIO"], b"",
                         [("writev", 3), ("write", -1)]),
                        (["writev:retval=0", "write:retval=0"], b"",
                         [("writev", 0), ("write", 0)])]
                for injects, want, calls in rows:
                    with self.subTest(prog=name, arg=shown, injects=injects):
                        self.assertEqual(message_calls([prog, arg], injects), (2, want, calls))
                start = message.index(arg.encode())
                for cut in (0, 3, start + 5, start + len(arg), len(message) - 1):
                    with self.subTest(prog=name, arg=shown, cut=cut):
                        status, got, calls = message_calls([prog, arg],
                                                           [f"writev:retval={cut}:when=1"])
                        self.assertEqual((status, got, calls[0]),
                                         (2, message[cut:], ("writev", cut)))


if __name__ == "__main__":
    main()
