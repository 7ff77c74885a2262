"""The programs' dealings with the system: failed writes and reads, an input shared with the next
reader, when output is flushed, and a program that appears whole while the input stays open."""

import functools
import os
import pty
import re
import resource
import select
import signal
import shutil
import subprocess
import tempfile
import unittest

from common import SQSEARCH, STACKGEN, main, stackgen

CASES = b"2 1 3 2 5\n3 0 1 1 2 3 0\n-4 1 9 5\n0\n"
READ = 65536  # the bytes that stackgen asks of each read


def read_until(fd, end):
    """Reads from fd until the bytes read so far end with end; fails if they stop coming."""
    got = b""
    while not got.endswith(end):
        ready, _, _ = select.select([fd], [], [], 60)  # a guard against a hang, not a timing
        if not ready:
            raise AssertionError(f"output stopped after {got!r}")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"output ended after {got!r}")
        got += chunk
    return got


class Io(unittest.TestCase):
    def test_write_errors(self):
        # Every way a program writes, to each output that cannot be written: status 1 and one
        # line that says why. A full disk, a terminal whose reader has gone (the write fails
        # inside printf, and the flush after it has nothing left to write) and a closed
        # standard output. stackgen's failed write wins over the bad input after it.
        outputs = [("full", "No space left on device"), ("terminal", "Input/output error"),
                   ("closed", "Bad file descriptor")]
        runs = [(STACKGEN, [], CASES), (STACKGEN, [], CASES + b"x"), (SQSEARCH, [], b"")]
        runs += [(prog, [arg], b"") for prog in (STACKGEN, SQSEARCH)
                 for arg in ("--help", "--version")]
        for prog, args, data in runs:
            name = os.path.basename(prog).encode()
            for output, reason in outputs:
                with self.subTest(prog=name, args=args, input=data, output=output):
                    self.assertEqual(run_to(output, [prog, *args], data),
                                     (1, name + b": write error: " + reason.encode() + b"\n"))

    def test_read_error(self):
        with tempfile.TemporaryDirectory() as d:
            directory = os.open(d, os.O_RDONLY)
            try:
                p = subprocess.run([STACKGEN], stdin=directory, capture_output=True)
            finally:
                os.close(directory)
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        self.assertEqual(p.stderr, b"stackgen: case 1: read error: Is a directory\n")

    def test_failed_write_ends_the_run_while_input_stays_open(self):
        # Standard output is a file that may grow to limit bytes. The first write past it fails,
        # and stackgen must stop at once with the write's reason: the input pipe stays open, so
        # a read would wait for ever. A write that the limit cuts short leaves its first bytes,
        # once, and the write of the rest fails.
        program = stackgen(b"2 1 3 2 5 0")[1]
        rows = [
            (b"2 1 3 2 5\n", 0),  # at the first NUM line with a value
            (b"2 1 3 2 5\n", 5),  # inside the first write
            (b"2 1 3 2 5\n", len(program) - len(b"MUL\nADD\nSWP\nPOP\nEND\n\n")),  # at its end
            (b"1 9 5\n", len(b"POP\nNUM 5\n")),  # at the end of a single pair's program
            (b"-1\n", 0),  # a negative count, whose program has no NUM line with a value
        ]
        for data, limit in rows:
            with self.subTest(input=data, limit=limit), tempfile.TemporaryFile() as out:
                p = subprocess.Popen([STACKGEN], stdin=subprocess.PIPE, stdout=out,
                                     stderr=subprocess.PIPE, preexec_fn=lambda: file_limit(limit))
                try:
                    p.stdin.write(data)
                    p.stdin.flush()
                    err = read_until(p.stderr.fileno(), b"\n")
                    status = p.wait(60)  # a guard against a hang, not a timing
                finally:
                    p.kill()
                    p.wait()
                    p.stdin.close()
                    p.stderr.close()
                self.assertEqual((status, err), (1, b"stackgen: write error: File too large\n"))
                out.seek(0)
                self.assertEqual(out.read(), stackgen(data + b"0")[1][:limit])

    def test_input_after_the_closing_zero_stays_for_the_next_reader(self):
        # Runs of stackgen, and then another reader, share one open file, as in
        # { stackgen; stackgen; cat; } < file: each run leaves the offset just after its 0.
        # (what each run reads, what is left for the last reader)
        rows = [
            ([b"1 9 5\n0", b"\n1 8 4\n0"], b"\n"),
            ([b"1 9 5\n" * 20000 + b"0", b" 1 8 4 0"], b" tail"),  # past the first read
            # The 0 is the last byte of the first read, and the byte after it comes from a
            # second read.
            ([(b"1 9 5\n" * READ)[:READ - 4] + b"   0", b"\n1 8 4 0"], b"\ntail"),
            ([b"1 9 5 0"], b""),  # the input ends at the 0
        ]
        for parts, rest in rows:
            with self.subTest(rest=rest), tempfile.TemporaryFile() as f:
                f.write(b"".join(parts) + rest)
                f.seek(0)
                for part in parts:
                    p = subprocess.run([STACKGEN], stdin=f, capture_output=True)
                    self.assertEqual((p.returncode, p.stdout, p.stderr),
                                     (0, stackgen(part)[1], b""))
                self.assertEqual(f.read(), rest)

    def test_too_many_pairs_is_told_while_input_stays_open(self):
        # A count above 6 ends the run as soon as it is read, without waiting for the pairs.
        p = subprocess.Popen([STACKGEN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            p.stdin.write(b"1 9 5\n7\n")
            p.stdin.flush()
            err = read_until(p.stderr.fileno(), b"\n")
            self.assertEqual(err, b"stackgen: line 2: case 2: more than 6 pairs\n")
            self.assertEqual(p.wait(60), 1)  # a guard against a hang, not a timing
            self.assertEqual(p.stdout.read(), b"POP\nNUM 5\nEND\n\n")
        finally:
            p.kill()
            p.wait()
            p.stdin.close()
            p.stdout.close()
            p.stderr.close()

    def test_end_of_input_is_final(self):
        # On a terminal, the end-of-file character makes a read return what was typed before
        # it, or nothing when nothing was: the end of the input, after which stackgen reads no
        # more, though the terminal has more to give. The first ends the 5, the second the input.
        master, slave = pty.openpty()
        try:
            os.write(master, b"1 9 5\x04\x040\n")
            # The timeout is a guard against a hang, not a timing.
            p = subprocess.run([STACKGEN], stdin=slave, capture_output=True, timeout=60)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (1, b"POP\nNUM 5\nEND\n\n",
                          b"stackgen: case 2: end of input before the closing count 0\n"))

    def test_reader_gone(self):
        # When the reader of the output has gone, stackgen is ended by SIGPIPE, as cat is,
        # and writes nothing on standard error.
        r, w = os.pipe()
        os.close(r)
        try:
            p = subprocess.run([STACKGEN], input=CASES, stdout=w, stderr=subprocess.PIPE)
        finally:
            os.close(w)
        self.assertEqual((p.returncode, p.stderr), (-signal.SIGPIPE, b""))

    def test_programs_appear_while_input_stays_open(self):
        p = subprocess.Popen([STACKGEN], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            want = stackgen(b"2 1 3 2 5 1 9 5 0")[1]
            p.stdin.write(b"2 1 3 2 5\n")
            p.stdin.flush()
            first = read_until(p.stdout.fileno(), b"END\n\n")
            p.stdin.write(b"1 9 5\n")
            p.stdin.flush()
            second = read_until(p.stdout.fileno(), b"END\n\n")
            self.assertEqual(first + second, want)
            p.stdin.write(b"0\n")
            p.stdin.close()
            self.assertEqual(p.stdout.read(), b"")
            self.assertEqual(p.wait(), 0)
        finally:
            p.kill()
            p.wait()
            p.stdout.close()


class Strace(unittest.TestCase):
    """The write calls, and the reads, as strace sees them."""

    def setUp(self):
        reason = why_strace_cannot_trace()
        if reason:
            self.skipTest(reason)

    def test_flushes(self):
        # Each NUM line with a value is written at once; the other lines wait for the next
        # NUM line, or for the end of their program, which is flushed before the next count is
        # read.
        out = stackgen(CASES)[1]
        # The fixed accumulator "NUM 0" is the first NUM line of a program that does not
        # begin with POP (those of one pair carry a value there).
        want, chunk, program = [], b"", []
        for line in out.splitlines(keepends=True):
            chunk += line
            program.append(line)
            accumulator = line == b"NUM 0\n" and program[0] != b"POP\n" and (
                sum(p.startswith(b"NUM ") for p in program) == 1)
            if (line.startswith(b"NUM ") and not accumulator) or line == b"\n":
                want.append(chunk)
                chunk = b""
            if line == b"\n":
                program = []
        calls = syscalls(CASES, subprocess.PIPE)
        self.assertEqual([data for call, fd, data in calls if call == "write" and fd == 1], want)

    def test_nothing_more_after_a_failed_write(self):
        # The first NUM line fails to be written: no more writes, and no more input read
        # than the first buffer, though the input is several buffers long.
        with open("/dev/full", "wb") as full:
            calls = syscalls(b"2 1 3 2 5\n" * 10000 + b"0\n", full)
        self.assertEqual([(call, fd) for call, fd, _ in calls if fd in (0, 1)],
                         [("read", 0), ("write", 1)])


def run_to(output, argv, data):
    """Runs argv on the input data with standard output sent to output: "full" (/dev/full),
    "terminal" (a terminal whose other end is closed) or "closed". Returns (status, stderr)."""
    master = slave = None
    if output == "full":
        stdout = open("/dev/full", "wb")
    elif output == "terminal":
        master, slave = pty.openpty()
        os.close(master)  # writes to the other end now fail
        stdout = slave
    else:
        stdout = None
    try:
        p = subprocess.run(argv, input=data, stdout=stdout, stderr=subprocess.PIPE,
                           preexec_fn=(lambda: os.close(1)) if output == "closed" else None)
    finally:
        if output == "full":
            stdout.close()
        if slave is not None:
            os.close(slave)
    return p.returncode, p.stderr


def file_limit(limit):
    """In the child: files written may grow to limit bytes, and a write past it fails with
    EFBIG rather than ending the process."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


@functools.cache
def why_strace_cannot_trace():
    """None if strace can trace a program here; otherwise why not. Where ptrace is not allowed
    (in many build sandboxes and containers) strace is there, but fails on a trial run."""
    if not shutil.which("strace"):
        return "strace is not installed"
    p = subprocess.run(["strace", "-o", "/dev/null", "true"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        said = "; ".join(p.stderr.decode(errors="replace").splitlines())
        return f"strace cannot trace here (status {p.returncode}): {said}"
    return None


def syscalls(data, stdout):
    """Runs stackgen on data under strace; returns its reads and writes as (call, fd, bytes)."""
    with tempfile.TemporaryDirectory() as d:
        log = os.path.join(d, "log")
        # The leak checker of a sanitizer build cannot run under strace.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        subprocess.run(["strace", "-qq", "-e", "trace=read,write", "-xx", "-s", "65536", "-o",
                        log, STACKGEN], input=data, stdout=stdout, stderr=subprocess.DEVNULL,
                       env=env)
        with open(log) as f:
            calls = re.findall(r'^(read|write)\((\d+), "((?:\\x[0-9a-f]{2})*)"', f.read(), re.M)
    return [(call, int(fd), bytes.fromhex(data.replace("\\x", ""))) for call, fd, data in calls]


if __name__ == "__main__":
    main()
