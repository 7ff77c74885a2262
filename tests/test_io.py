"""The programs' dealings with the system: the write calls, failed writes and reads, reads that
end anywhere, descriptors left non-blocking and waits that fail, an input shared with the next
reader, and a program that appears whole while the input stays open."""

import fcntl
import os
import pty
import resource
import select
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from common import (CASES, GUARD, LONGEST_ARG, READ, SQSEARCH, STACKGEN, bounded, file_limit,
                    main, pieces, proc_stat, stackgen, started)

# Cases of every size, one pair and negative counts included, with negative divisors and equal
# arguments.
EVERY_SIZE = (b"1 9 5\n-3\n2 1 3 2 5\n3 0 1 1 2 3 0\n4 -1 7 0 -2 2 9 5 1\n"
              b"5 1 -1 2 -2 3 -3 4 -4 5 -5\n6 -3 1 -2 1 -1 1 1 1 2 1 3 1\n2 4 1 4 2\n-1\n0\n")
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
    b"1 9 5\n2 1 3 4\\'b\x01 0\n",  # a bad token, quoted with the bytes after its fault
    # Bad tokens longer than their quote shows, the fault after the bytes shown and among them
    b"1 9 123456789012345678901234567x 0\n",
    b"1 9 1x34567890123456789012345678 0\n",
    # A number of 25 digits, out of range: when a read ends just after it, the 25th byte that
    # tells of more than the quote shows comes from what refill carried alone.
    b"1 9 1234567890123456789012345 0\n",
    b"1 9 5\n2 1 3",  # the input ends inside a case
]


def fill(fd):
    """Fills the pipe whose non-blocking write end is fd; returns how many bytes it took."""
    filled = 0
    while True:
        try:
            filled += os.write(fd, b"\0" * 4096)
        except BlockingIOError:
            return filled


def read_until(fd, end=None):
    """Reads from fd until the bytes read so far end with end, or with no end until the end of
    the file; fails if they stop coming."""
    got = b""
    while end is None or not got.endswith(end):
        ready, _, _ = select.select([fd], [], [], GUARD)
        if not ready:
            raise AssertionError(f"output stopped after {got!r}")
        chunk = os.read(fd, 4096)
        if not chunk and end is None:
            return got
        if not chunk:
            raise AssertionError(f"output ended after {got!r}")
        got += chunk
    return got


def read_while_running(fd, p, asleep=False):
    """Reads the pipe whose read end is fd until the process p has ended and the pipe is empty,
    and returns the bytes read: those that the pipe held at the call, then all that p wrote to
    it until it ended. The test holds the pipe's write end too, to read its flags after the run,
    so no end of the file comes: a pidfd tells when p has ended, and the pipe is then read
    without waiting until it holds nothing. With asleep, each read while p runs waits until p
    sleeps, having found the pipe full. Fails if p neither writes nor ends for GUARD seconds."""
    got = b""
    pidfd = os.pidfd_open(p.pid)
    try:
        while True:
            if asleep:
                wait_asleep(p.pid)
            ready, _, _ = select.select([fd, pidfd], [], [], GUARD)
            if pidfd in ready:
                # p writes nothing more, but its last bytes can have come after select found
                # the pipe empty: the pipe is read until it is empty, without waiting.
                while select.select([fd], [], [], 0)[0] and (chunk := os.read(fd, 1 << 20)):
                    got += chunk
                return got
            if not ready:
                raise AssertionError(f"output stopped after {got[-40:]!r}")
            got += os.read(fd, 1 << 20)
    finally:
        os.close(pidfd)


def read_again(f):
    """Reads the file f from its start, and then empties it for the next writer."""
    f.seek(0)
    data = f.read()
    f.seek(0)
    f.truncate()
    return data


def set_non_blocking(fd):
    """Sets O_NONBLOCK on the open file that fd and every copy of it share."""
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def wait_taken(fd):
    """Waits until the pipe whose end is fd holds nothing: its reader has taken every byte."""
    for _ in range(GUARD * 1000):  # a guard against a hang, not a timing
        if struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0] == 0:
            return
        time.sleep(0.001)
    raise AssertionError("the pipe's reader takes nothing")


def wait_asleep(pid):
    """Waits until the process pid sleeps, as it does when it waits for a descriptor, or has
    ended."""
    for _ in range(GUARD * 1000):  # a guard against a hang, not a timing
        stat = proc_stat(pid)
        if stat is None or stat[0] in ("S", "Z"):
            return
        time.sleep(0.001)
    raise AssertionError(f"process {pid} neither sleeps nor ends")


def from_file(data):
    """Runs stackgen with the bytes data in a file as its input. Returns (status, output,
    standard error) and the input's offset after the run."""
    with tempfile.TemporaryFile() as f:
        f.write(data)
        f.seek(0)
        p = bounded([STACKGEN], stdin=f, capture_output=True)
        return (p.returncode, p.stdout, p.stderr), os.lseek(f.fileno(), 0, os.SEEK_CUR)


def from_socket(parts):
    """Runs stackgen with a socket of sequenced packets as its input, which gives each part in
    a read of its own. Returns (status, output, standard error)."""
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    with ours, theirs, started([STACKGEN], stdin=theirs, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE) as p:
        try:
            for part in parts:
                ours.send(part)
        except BrokenPipeError:
            pass  # stackgen has ended, at the 0 or at an error
        ours.shutdown(socket.SHUT_WR)
        out, err = p.communicate()
    return p.returncode, out, err


class Io(unittest.TestCase):
    def assert_non_blocking(self, fd, stream):
        # The flag belongs to the open file, which the program shares with the test: it must
        # find it as it left it.
        self.assertTrue(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK,
                        f"O_NONBLOCK is cleared on the open file of {stream}")

    def test_each_piece_in_one_write(self):
        # Standard output is a socket of sequenced packets, where each write(2) arrives as a
        # message of its own: each NUM line with a value ends a write, with the lines before
        # it, and so does the end of each program; no other line does.
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        with ours, tempfile.TemporaryFile() as f:
            f.write(EVERY_SIZE)
            f.seek(0)
            with theirs, started([STACKGEN], stdin=f, stdout=theirs, stderr=subprocess.PIPE) as p:
                theirs.close()  # stackgen's copy alone is left, so its end ends the messages
                messages = []
                while message := ours.recv(READ):
                    messages.append(message)
                self.assertEqual((p.wait(), p.stderr.read()), (0, b""))
        self.assertEqual(messages, pieces(stackgen(EVERY_SIZE)[1]))

    def test_write_errors(self):
        # Every way a program writes, to each output that cannot be written: status 1 and one
        # line that says why. A full disk, a terminal whose reader has gone, a closed standard
        # output, and a memory file sealed against writing, whose error is neither an
        # interruption nor a full descriptor and must not be retried. stackgen's failed write
        # wins over the bad input after it.
        outputs = [("full", "No space left on device"), ("terminal", "Input/output error"),
                   ("closed", "Bad file descriptor"), ("sealed", "Operation not permitted")]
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
                p = bounded([STACKGEN], stdin=directory, capture_output=True)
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
            (b"2 1 3 2 5\n", len(program) - 1),  # all but the last byte of the program
            (b"1 9 5\n", len(b"POP\nNUM 5\n")),  # at the end of a single pair's program
            (b"-1\n", 0),  # a negative count, whose program has no NUM line with a value
        ]
        for data, limit in rows:
            with self.subTest(input=data, limit=limit), tempfile.TemporaryFile() as out:
                with started([STACKGEN], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.PIPE,
                             preexec_fn=lambda: file_limit(limit)) as p:
                    p.stdin.write(data)
                    p.stdin.flush()
                    err = read_until(p.stderr.fileno(), b"\n")
                    status = p.wait()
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
                    p = bounded([STACKGEN], stdin=f, capture_output=True)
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

    def test_token_across_blocks(self):
        # A bad token may begin in one read and end reads later, past a read that lies wholly
        # inside it; its message quotes it as it quotes the token read at once. Each token
        # begins just before the end of the first read. Its digits differ from one place to
        # the next, so that a quote taken from another place of the token shows.
        digits = b"1234567890" * (2 * READ // 10)
        nan, out_of_range = b"not a whole number", b"number out of the 32-bit range"
        # (the token, the reason of its message)
        tokens = [(digits[:30] + b"x", nan),  # its fault in the second read
                  (b"x" + digits[:30], nan),  # its fault in the first, its quote in the second
                  (digits[:READ + 10] + b"x", nan),  # its fault in the third
                  (digits[:READ + 10], out_of_range),
                  (digits[:12], out_of_range),  # and the white space after it
                  (b"12x", nan)]
        for token, reason in tokens:
            for before in (1, 3, 5, 30):  # the bytes of the token in the first read
                with self.subTest(token=token[:40], before=before):
                    data = b"1 9" + b" " * (READ - 3 - before) + token + b" 0"
                    want = b"stackgen: line 1: case 1: " + reason + b": '" + token[:24] + b"'"
                    want += b"...\n" if len(token) > 24 else b"\n"
                    self.assertEqual(from_file(data)[0], (1, b"", want))

    def test_non_blocking_input(self):
        # A parent may leave standard input non-blocking, on a pipe that it shares with
        # stackgen: a read then fails with EAGAIN while no data is there. The writer gives one
        # piece at a time, and before each, and before it closes the pipe, waits until stackgen
        # has taken what was written and sleeps: it has found the pipe empty. stackgen waits
        # for the data, and writes each program as before. The end of the input comes after a
        # wait too: after the white space that ends the closing 0, right after the 0, or inside
        # a case. The input's open file is still non-blocking after the run.
        rows = [[b"2 1 3 2 5\n", b"1 9 5\n", b"-4\n", b"0\n"], [b"1 9 5\n", b"0"],
                [b"1 9 5\n", b"2 1 3"]]
        for pieces_in in rows:
            with self.subTest(input=pieces_in):
                data = b"".join(pieces_in)
                want = stackgen(data)
                r, w = os.pipe()
                try:
                    set_non_blocking(r)
                    with started([STACKGEN], stdin=r, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) as p:
                        try:
                            out = b""
                            for piece in pieces_in:
                                wait_taken(w)
                                wait_asleep(p.pid)
                                os.write(w, piece)
                                if piece.endswith(b"\n") and piece != b"0\n":
                                    out += read_until(p.stdout.fileno(), b"END\n\n")
                            wait_taken(w)
                            wait_asleep(p.pid)
                        finally:
                            os.close(w)
                        self.assertEqual((p.wait(), out + p.stdout.read(), p.stderr.read()),
                                         want)
                    self.assert_non_blocking(r, "standard input")
                finally:
                    os.close(r)

    def test_texts_wait_on_a_full_non_blocking_output(self):
        # Every text of both programs, on standard output or standard error, goes to a
        # non-blocking pipe that is full when the program starts; the reader empties it only
        # once the program sleeps, having found it full. The text arrives whole after what
        # filled the pipe, with the same status and the same bytes on the other stream as when
        # nothing waits. The other stream is a file, or /dev/full, where writing the output
        # fails and the message of the failed write is the text on the full pipe. A usage error
        # that quotes the longest argument is longer than the pipe holds, so the pipe takes it
        # in several writes: what the first call leaves of the argument is longer than the pipe
        # too, so a write of it comes back short and another goes on from where it ended. The
        # argument's letters differ along it, and show a stretch written twice or from another
        # offset. The pipe's open file is still non-blocking after the run.
        # (program and arguments, input, the stream on the full pipe, the other stream: None
        # for a file)
        full = "/dev/full"
        rows = [([SQSEARCH], b"", 1, None), ([SQSEARCH, "--help"], b"", 1, None),
                ([SQSEARCH, "--version"], b"", 1, None), ([SQSEARCH, "-x"], b"", 2, None),
                ([SQSEARCH, LONGEST_ARG], b"", 2, None), ([SQSEARCH], b"", 2, full),
                ([SQSEARCH, "--help"], b"", 2, full), ([SQSEARCH, "--version"], b"", 2, full),
                ([STACKGEN, "--help"], b"", 1, None), ([STACKGEN, "--version"], b"", 1, None),
                ([STACKGEN, "-x"], b"", 2, None), ([STACKGEN, LONGEST_ARG], b"", 2, None),
                ([STACKGEN], CASES, 1, None), ([STACKGEN], b"1 9 5\nx", 2, None),
                ([STACKGEN, "--help"], b"", 2, full), ([STACKGEN, "--version"], b"", 2, full),
                ([STACKGEN], CASES, 2, full)]
        for argv, data, stream, other in rows:
            on_pipe, on_other = ("stdout", "stderr") if stream == 1 else ("stderr", "stdout")
            with self.subTest(prog=os.path.basename(argv[0]), args=[a[:20] for a in argv[1:]],
                              input=data, stream=on_pipe, other=other), \
                    tempfile.TemporaryFile() as f, \
                    (open(other, "wb") if other else tempfile.TemporaryFile()) as to:
                f.write(data)
                f.seek(0)
                want = bounded(argv, stdin=f, **{on_pipe: subprocess.PIPE, on_other: to})
                want_other = None if other else read_again(to)
                f.seek(0)
                r, w = os.pipe()
                set_non_blocking(w)
                filled = fill(w)
                want_pipe = getattr(want, on_pipe)
                with started(argv, stdin=f, **{on_pipe: w, on_other: to}) as p:
                    try:
                        try:
                            wait_asleep(p.pid)
                            got = read_while_running(r, p)
                            status = p.wait()
                            self.assert_non_blocking(w, "standard output" if stream == 1
                                                     else "standard error")
                        finally:
                            os.close(w)
                        got += read_until(r)  # the end: nothing more
                    finally:
                        os.close(r)
                self.assertEqual(got[:filled], b"\0" * filled)
                self.assertEqual((status, None if other else read_again(to)),
                                 (want.returncode, want_other))
                # The text is compared alone: the message of two bytes objects shows where they
                # part, where the diff of two tuples that hold 128 KiB can take minutes.
                self.assertEqual(got[filled:], want_pipe)

    def test_failed_wait_ends_the_run(self):
        # A wait for a non-blocking descriptor can itself fail: poll(2) fails with EINVAL once
        # the limit on open files is below the descriptors it is given. stackgen sleeps in a
        # wait, on its input or its output; the limit is then set to 0, and the descriptor made
        # ready: the next wait fails, and the run ends at once with its reason, as a failed
        # read or write does.
        many = b"6 1 2 3 4 5 6 7 8 9 10 11 12\n" * 3000 + b"0\n"
        for stream, message in (("input", b"case 1: read error"), ("output", b"write error")):
            with self.subTest(stream=stream), tempfile.TemporaryFile() as f, \
                    tempfile.TemporaryFile() as err:
                f.write(many)
                f.seek(0)
                r, w = os.pipe()
                ours, theirs = (w, r) if stream == "input" else (r, w)
                set_non_blocking(theirs)
                files = (dict(stdin=theirs, stdout=subprocess.DEVNULL) if stream == "input"
                         else dict(stdin=f, stdout=theirs))
                # The leak checker of a sanitizer build opens files at exit, which the limit
                # forbids.
                with started([STACKGEN], stderr=err, **files,
                             env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0")) as p:
                    os.close(theirs)
                    try:
                        wait_asleep(p.pid)
                        resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (0, 0))
                        if stream == "input":
                            os.write(ours, b"2 1")
                        else:
                            os.read(ours, READ)
                        status = p.wait()
                    finally:
                        os.close(ours)
                err.seek(0)
                self.assertEqual((status, err.read()),
                                 (1, b"stackgen: " + message + b": Invalid argument\n"))

    def test_non_blocking_output(self):
        # A parent may leave standard output non-blocking, on a pipe that it shares with
        # stackgen: a write then fails with EAGAIN while the pipe is full. The reader empties
        # the pipe only when stackgen sleeps, having found it full, some forty times over.
        # stackgen waits for room, writes the same output, and leaves the pipe's open file
        # non-blocking.
        data = b"6 1 2 3 4 5 6 7 8 9 10 11 12\n" * 3000 + b"0\n"
        want = stackgen(data)[1]
        r, w = os.pipe()
        set_non_blocking(w)
        with tempfile.TemporaryFile() as f, tempfile.TemporaryFile() as err:
            f.write(data)
            f.seek(0)
            with started([STACKGEN], stdin=f, stdout=w, stderr=err) as p:
                try:
                    try:
                        out = read_while_running(r, p, asleep=True)
                        status = p.wait()
                        self.assert_non_blocking(w, "standard output")
                    finally:
                        os.close(w)
                    out += read_until(r)  # the end: nothing more
                finally:
                    os.close(r)
            err.seek(0)
            self.assertEqual((status, out, err.read()), (0, want, b""))

    def test_errors_are_told_while_input_stays_open(self):
        # A count above 6 ends the run as soon as it is read, without waiting for the pairs; a
        # bad token as soon as its quote is known: here at its 25th byte, which tells that the
        # quote does not show it whole, without waiting for the rest of it.
        rows = [(b"7\n", b"line 2: case 2: more than 6 pairs"),
                (b"2 1 x" + b"y" * 24, b"line 2: case 2: not a whole number: 'x" + b"y" * 23
                 + b"'...")]
        for data, message in rows:
            with self.subTest(input=data), started([STACKGEN], stdin=subprocess.PIPE,
                                                   stdout=subprocess.PIPE,
                                                   stderr=subprocess.PIPE) as p:
                p.stdin.write(b"1 9 5\n" + data)
                p.stdin.flush()
                err = read_until(p.stderr.fileno(), b"\n")
                self.assertEqual(err, b"stackgen: " + message + b"\n")
                self.assertEqual(p.wait(), 1)
                self.assertEqual(p.stdout.read(), b"POP\nNUM 5\nEND\n\n")

    def test_end_of_input_is_final(self):
        # On a terminal, the end-of-file character makes a read return what was typed before
        # it, or nothing when nothing was: the end of the input, after which stackgen reads no
        # more, though the terminal has more to give. The first ends the 5, the second the input.
        master, slave = pty.openpty()
        try:
            os.write(master, b"1 9 5\x04\x040\n")
            p = bounded([STACKGEN], stdin=slave, capture_output=True)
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
            p = bounded([STACKGEN], input=CASES, stdout=w, stderr=subprocess.PIPE)
        finally:
            os.close(w)
        self.assertEqual((p.returncode, p.stderr), (-signal.SIGPIPE, b""))

    def test_programs_appear_while_input_stays_open(self):
        want = stackgen(b"2 1 3 2 5 1 9 5 0")[1]
        with started([STACKGEN], stdin=subprocess.PIPE, stdout=subprocess.PIPE) as p:
            p.stdin.write(b"2 1 3 2 5\n")
            p.stdin.flush()
            first = read_until(p.stdout.fileno(), b"END\n\n")
            p.stdin.write(b"1 9 5\n")
            p.stdin.flush()
            second = read_until(p.stdout.fileno(), b"END\n\n")
            self.assertEqual(first + second, want)
            p.stdin.write(b"0\n")
            p.stdin.close()
            self.assertEqual(read_until(p.stdout.fileno()), b"")
            self.assertEqual(p.wait(), 0)


def run_to(output, argv, data):
    """Runs argv on the input data with standard output sent to output: "full" (/dev/full),
    "terminal" (a terminal whose other end is closed), "closed" or "sealed" (a memory file
    sealed against writing). Returns (status, stderr)."""
    stdout = None
    if output == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
    elif output == "terminal":
        master, stdout = pty.openpty()
        os.close(master)  # writes to the other end now fail
    elif output == "sealed":
        stdout = os.memfd_create("sealed", os.MFD_ALLOW_SEALING)
        fcntl.fcntl(stdout, fcntl.F_ADD_SEALS, fcntl.F_SEAL_WRITE)
    try:
        p = bounded(argv, input=data, stdout=stdout, stderr=subprocess.PIPE,
                    preexec_fn=(lambda: os.close(1)) if output == "closed" else None)
    finally:
        if stdout is not None:
            os.close(stdout)
    return p.returncode, p.stderr


if __name__ == "__main__":
    main()
