"""The programs' dealings with the system: failed writes and reads, reads that end anywhere,
descriptors left non-blocking, an input shared with the next reader, and a program that appears
whole while the input stays open."""

import fcntl
import os
import pty
import resource
import select
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from common import SQSEARCH, STACKGEN, main, stackgen

CASES = b"2 1 3 2 5\n3 0 1 1 2 3 0\n-4 1 9 5\n0\n"
READ = 65536  # the bytes that stackgen asks of each read
# Inputs whose reads the tests split at every byte.
SPLIT = [
    b"1 9 12345 0\n",  # a number of several digits
    b"2 -17 +3 -2 5\n0\n",  # signs and their digits
    b"1 9 5 \t  \r\n\r\n  0\r\n",  # runs of white space and \r\n; the 0 and the byte after it
    b"1 9 5 0",  # the input ends at the 0
    b"1 9 5 0x",  # a bad byte just after the 0
    b"1 9 5\r\n\r\n0x10 0\n",  # bad tokens, on a later line
    b"1 9 1.5 0\n",
    b"1 9 5 --5 0\n",
    b"2 1 3 2 5 1 9 2147483648 0\n",  # a number out of range
    b"1 9 5\n7 1\n",  # more than 6 pairs
    b"1 9 5\n2 1 3",  # the input ends inside a case
]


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


def set_non_blocking(fd):
    """Sets O_NONBLOCK on the open file that fd and every copy of it share."""
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def wait_asleep(pid):
    """Waits until the process pid sleeps, as it does when it waits for a descriptor, or has
    ended."""
    for _ in range(60000):  # a guard against a hang, not a timing
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if state in ("S", "Z"):
            return
        time.sleep(0.001)
    raise AssertionError(f"process {pid} neither sleeps nor ends")


def from_file(data):
    """Runs stackgen with the bytes data in a file as its input. Returns (status, output,
    standard error) and the input's offset after the run."""
    with tempfile.TemporaryFile() as f:
        f.write(data)
        f.seek(0)
        p = subprocess.run([STACKGEN], stdin=f, capture_output=True)
        return (p.returncode, p.stdout, p.stderr), os.lseek(f.fileno(), 0, os.SEEK_CUR)


def from_socket(pieces):
    """Runs stackgen with a socket of sequenced packets as its input, which gives each piece in
    a read of its own. Returns (status, output, standard error)."""
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    with ours, theirs:
        p = subprocess.Popen([STACKGEN], stdin=theirs, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            for piece in pieces:
                ours.send(piece)
        except BrokenPipeError:
            pass  # stackgen has ended, at the 0 or at an error
        ours.shutdown(socket.SHUT_WR)
        out, err = p.communicate()
    return p.returncode, out, err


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

    def test_reads_split_everywhere(self):
        # A read may end anywhere: inside a number, between a sign and its digits, inside white
        # space or a bad token, at the closing 0 or just after it. Each row is run whole from a
        # file, and then split: from a socket that gives one byte a read, and from a file in
        # which blanks before the row end the first read after each of its bytes in turn (the
        # line numbers stay). Each run gives the same output, message and status, and from the
        # file the same offset after the 0.
        for row in SPLIT:
            want, offset = from_file(row)
            with self.subTest(input=row, reads="a byte each"):
                self.assertEqual(from_socket([row[i:i + 1] for i in range(len(row))]), want)
            for k in range(1, len(row)):
                with self.subTest(input=row, first_read_ends_after=row[:k]):
                    got, got_offset = from_file(b" " * (READ - k) + row)
                    self.assertEqual(got, want)
                    if want[0] == 0:
                        self.assertEqual(got_offset - (READ - k), offset)

    def test_non_blocking_input(self):
        # A parent may leave standard input non-blocking, on a pipe that it shares with
        # stackgen: a read then fails with EAGAIN while no data is there. The writer gives one
        # case at a time, and before each waits for stackgen to sleep: it has found the pipe
        # empty. stackgen waits for the data, and writes each program as before.
        cases = [b"2 1 3 2 5\n", b"1 9 5\n", b"-4\n", b"0\n"]
        r, w = os.pipe()
        set_non_blocking(r)
        p = subprocess.Popen([STACKGEN], stdin=r, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(r)
        try:
            out = b""
            for case in cases:
                wait_asleep(p.pid)
                try:
                    os.write(w, case)
                except BrokenPipeError:
                    break  # stackgen has ended; the status and message below say how
                if case != b"0\n":
                    out += read_until(p.stdout.fileno(), b"END\n\n")
            os.close(w)
            w = None
            self.assertEqual((p.wait(60), out + p.stdout.read(), p.stderr.read()),
                             (0, stackgen(b"".join(cases))[1], b""))
        finally:
            if w is not None:
                os.close(w)
            p.kill()
            p.wait()
            p.stdout.close()
            p.stderr.close()

    def test_non_blocking_output(self):
        # A parent may leave standard output non-blocking, on a pipe that it shares with
        # stackgen: a write then fails with EAGAIN while the pipe is full. The reader empties
        # the pipe only when stackgen sleeps, having found it full, some forty times over.
        # stackgen waits for room, and writes the same output.
        data = b"6 1 2 3 4 5 6 7 8 9 10 11 12\n" * 3000 + b"0\n"
        r, w = os.pipe()
        set_non_blocking(w)
        with tempfile.TemporaryFile() as f, tempfile.TemporaryFile() as err:
            f.write(data)
            f.seek(0)
            p = subprocess.Popen([STACKGEN], stdin=f, stdout=w, stderr=err)
            os.close(w)
            try:
                out = b""
                while True:
                    wait_asleep(p.pid)
                    chunk = os.read(r, 1 << 20)
                    if not chunk:
                        break
                    out += chunk
            finally:
                os.close(r)
                p.kill()
                status = p.wait()
            err.seek(0)
            self.assertEqual((status, out, err.read()), (0, stackgen(data)[1], b""))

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


if __name__ == "__main__":
    main()
