"""The programs' reads and writes as strace sees them, and as it makes them fail or come back
short: skipped where strace is missing or cannot trace (where ptrace is refused, as under another
tracer or in many sandboxes)."""

import functools
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from common import (CASES, COMMANDS, LONGEST_ARG, READ, SQSEARCH, STACKGEN, bounded,
                    command_line, file_limit, main, option_value, pieces, stackgen, started,
                    unexpected, unknown_option, usage_error)

# The leak checker of a sanitizer build cannot run under strace.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
# The most bytes of strace's log that a test reads, and of any file that a traced run writes: a
# program that loops on its calls fails its test within seconds, rather than filling the disk.
# The longest log of a test, the first read of 64 KiB shown whole, is about 256 KiB.
LIMIT = 1 << 20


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


def traced(options, argv, **files):
    """Runs argv under strace with the options, as subprocess.Popen does with the files, and
    bounded as started says. strace's log goes to a pipe, which is read up to LIMIT bytes: a
    longer log fails the test at once. Each file that the run writes may grow to LIMIT bytes, and
    a write past it fails. Returns (status, log)."""
    r, w = os.pipe()
    with open(r, "rb") as log, open(w, "wb") as theirs:
        with started(["strace", "-o", f"/dev/fd/{w}", *options, *argv], pass_fds=(w,),
                     preexec_fn=lambda: file_limit(LIMIT), env=ENV, **files) as p:
            theirs.close()  # strace's copy alone is left, so its end ends the log
            text = log.read(LIMIT + 1)
            if len(text) > LIMIT:
                raise AssertionError(f"{command_line(argv)}: strace's log passed {LIMIT} bytes")
            return p.wait(), text.decode()


def injections(injects):
    """strace's options that tamper with calls as each -e inject=INJECT of injects says."""
    return [o for inject in injects for o in ("-e", "inject=" + inject)]


def syscalls(data, stdout):
    """Runs stackgen on data, a file, under strace; returns its reads and writes as (call, fd,
    bytes)."""
    with tempfile.TemporaryFile() as f:
        f.write(data)
        f.seek(0)
        log = traced(["-qq", "-e", "trace=read,write", "-xx", "-s", "65536"], [STACKGEN],
                     stdin=f, stdout=stdout, stderr=subprocess.DEVNULL)[1]
    calls = re.findall(r'^(read|write)\((\d+), "((?:\\x[0-9a-f]{2})*)"', log, re.M)
    return [(call, int(fd), bytes.fromhex(data.replace("\\x", ""))) for call, fd, data in calls]


def injected(argv, data, injects, stream=1, full=False):
    """Runs argv on data, a file, with its output, or its standard error where stream is 2, to a
    file, under strace, which tampers with its calls as each -e inject=INJECT of injects says;
    the other stream goes to a file of its own, or with full to /dev/full. Only the calls on the
    input and on the stream's file count and are touched (-P): a dynamically linked build's
    loader reads its libraries, and fails if such a read is interrupted. Returns (status,
    output, standard error), b"" for /dev/full."""
    with tempfile.TemporaryDirectory() as d:
        stdin, out, err = (pathlib.Path(d, name) for name in ("in", "out", "err"))
        stdin.write_bytes(data)
        out.write_bytes(b"")
        err.write_bytes(b"")
        text, other = (out, err) if stream == 1 else (err, out)
        with open(stdin, "rb") as i, open(text, "wb") as t, \
                open("/dev/full" if full else other, "wb") as o:
            status = traced(["-qq", "-P", stdin, "-P", text, *injections(injects)], argv,
                            stdin=i, **({"stdout": t, "stderr": o} if stream == 1
                                        else {"stdout": o, "stderr": t}))[0]
        return status, out.read_bytes(), err.read_bytes()


def message_calls(argv, injects):
    """Runs argv, which ends with a message on standard error, under strace, which tampers with
    its calls as each -e inject=INJECT of injects says. Returns (status, standard error, the
    write and writev calls on it as (call, the value it returned))."""
    with tempfile.TemporaryFile() as err:
        status, log = traced(["-qq", "-e", "trace=write,writev", *injections(injects)], argv,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        calls = re.findall(r"^(writev?)\(2, .*\) += (-?\d+)", log, re.M)
        err.seek(0)
        return status, err.read(), [(call, int(value)) for call, value in calls]


class Strace(unittest.TestCase):
    def setUp(self):
        reason = why_strace_cannot_trace()
        if reason:
            self.skipTest(reason)

    def test_flushes(self):
        # Each NUM line with a value is written at once; the other lines wait for the next
        # NUM line, or for the end of their program, which is written before the next count
        # is read.
        calls = syscalls(CASES, subprocess.DEVNULL)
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
        # missing, and the next call shows where the program went on. A write that takes one
        # byte, the least a write can take, is short like any other, on every text. A usage
        # error goes out in one writev(2) and then write calls, both cut short here. An
        # interrupted call is made again (when=1+2: every other call fails with EINTR).
        # stackgen's input takes 3 reads.
        data = b" " * (2 * READ) + CASES
        out = stackgen(CASES)[1]
        first = len(pieces(out)[0])
        line = b"1 7 5 5\n"
        # Where a text goes, and the status it ends with: (its stream, whether the other stream
        # is /dev/full, the status). The other stream gets nothing.
        output, usage, write_error = (1, False, 0), (2, False, 2), (2, True, 1)
        # (program and arguments, input, where its text goes, what strace injects, what the
        # text's stream gets)
        rows = [([STACKGEN], data, output, ["write:retval=3:when=2"],
                 out[:first] + out[first + 3:]),
                ([STACKGEN], data, output, ["write:retval=1:when=1"], out[1:]),
                ([STACKGEN], data, output, ["write:error=EINTR:when=1+2"], out),
                ([STACKGEN], data, output, ["read:error=EINTR:when=1+2"], out),
                ([SQSEARCH], b"", output, ["write:retval=3:when=1"], line[3:]),
                ([SQSEARCH], b"", output, ["write:retval=1:when=1"], line[1:]),
                ([SQSEARCH], b"", output, ["write:error=EINTR:when=1+2"], line)]
        longest = LONGEST_ARG.encode()
        for prog, name, _, _ in COMMANDS:
            about, version = (bounded([prog, option], stdin=subprocess.DEVNULL,
                                      capture_output=True).stdout
                              for option in ("--help", "--version"))
            message = usage_error(name, *unexpected(longest))
            start = message.index(longest)
            cut = start + 5  # inside the argument
            failed = name + b": write error: No space left on device\n"
            rows += [([prog, "--help"], b"", output, ["write:retval=100:when=1"], about[100:]),
                     ([prog, "--help"], b"", output, ["write:retval=1:when=1"], about[1:]),
                     ([prog, "--help"], b"", output, ["write:error=EINTR:when=1+2"], about),
                     ([prog, "--version"], b"", output, ["write:retval=1:when=1"], version[1:]),
                     ([prog, LONGEST_ARG], b"", usage, ["writev:retval=3:when=1",
                                                        "write:retval=5:when=1"], message[8:]),
                     ([prog, LONGEST_ARG], b"", usage, ["writev:retval=1:when=1"], message[1:]),
                     ([prog, LONGEST_ARG], b"", usage, ["writev:retval=3:when=1",
                                                        "write:retval=1:when=1"], message[4:]),
                     ([prog, LONGEST_ARG], b"", usage, [f"writev:retval={cut}:when=1",
                                                        "write:retval=4096:when=1"],
                      message[cut + 4096:]),
                     ([prog, LONGEST_ARG], b"", usage, ["writev:retval=3:when=1",
                                                        "write:error=EINTR:when=1"], message[3:]),
                     ([prog], data if prog == STACKGEN else b"", write_error,
                      ["write:retval=1:when=1"], failed[1:])]
        for argv, given, (stream, full, want), injects, text in rows:
            with self.subTest(prog=os.path.basename(argv[0]), args=[a[:20] for a in argv[1:]],
                              injects=injects, full=full):
                status, stdout, stderr = injected(argv, given, injects, stream, full)
                got, other = (stdout, stderr) if stream == 1 else (stderr, stdout)
                self.assertEqual((status, other), (want, b""))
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
