"""Bad input stops the run: status 1, one "stackgen: " line naming the line and case of the
fault, with a bad token quoted, and on standard output the whole programs of the cases before
it and nothing of the bad one.

    python3 test_errors.py --seeds DIR

writes the input of each row to DIR instead, as seeds for the fuzzer."""

import os
import sys
import unittest

from common import main, stackgen

END = "end of input before the closing count 0"
NAN = "not a whole number"
RANGE = "number out of the 32-bit range"
MANY = "more than 6 pairs"


def too_far(pair, argument):
    """The reason given for a case whose pair, counted from 1, has a divisor beyond 32 bits."""
    return (f"arguments too far apart: pair {pair} (argument {argument}) has a divisor beyond "
            "the 32-bit range")


# (the good cases before the bad one, the rest of the input, the message after "stackgen: ")
TABLE = [
    # The input ends where a count is due, before the closing 0.
    (b"", b"", f"case 1: {END}"),
    (b"", b" \t\r\n", f"case 1: {END}"),
    (b"2 1 3 2 5 ", b"", f"case 2: {END}"),
    (b"-1 1 9 5 -2\n", b"", f"case 4: {END}"),
    # The input ends inside a case: the pair it cuts short or ends before is named, with the
    # line of the case's count. The 0 meant to close the input is read as part of the case.
    (b"", b"3 1 3 2 5 0", "line 1: case 1: end of input at pair 3 of 3"),
    (b"", b"1 5", "line 1: case 1: end of input at pair 1 of 1"),
    (b"", b"2 1 3 2", "line 1: case 1: end of input at pair 2 of 2"),
    (b"2 1 3 2 5\n", b"3 0 1 1", "line 2: case 2: end of input at pair 2 of 3"),
    (b"-1 1 9 5 ", b"6\n0 0 1 1", "line 1: case 3: end of input at pair 3 of 6"),
    (b"1 9 5\n", b"\n2\n", "line 3: case 2: end of input at pair 1 of 2"),
    # A token that is not an optional sign and digits ending at white space.
    (b"", b"3.5 0", f"line 1: case 1: {NAN}: '3.5'"),
    (b"", b"1e3 0", f"line 1: case 1: {NAN}: '1e3'"),
    (b"", b"0x10", f"line 1: case 1: {NAN}: '0x10'"),
    (b"", b"12abc 0", f"line 1: case 1: {NAN}: '12abc'"),
    (b"", b"abc", f"line 1: case 1: {NAN}: 'abc'"),
    (b"", b"-", f"line 1: case 1: {NAN}: '-'"),
    (b"", b"+-1 0", f"line 1: case 1: {NAN}: '+-1'"),
    (b"", b"--5 0", f"line 1: case 1: {NAN}: '--5'"),
    (b"", b"\x00", f"line 1: case 1: {NAN}: '\\x00'"),
    (b"", b"1 x 5 0", f"line 1: case 1: {NAN}: 'x'"),
    (b"", b"1 1-2 0", f"line 1: case 1: {NAN}: '1-2'"),
    (b"1 9 5 ", b"1 9\x00 5 0", f"line 1: case 2: {NAN}: '9\\x00'"),
    (b"2 1 3 2 5 ", b"2 1 3 2 5,0", f"line 1: case 2: {NAN}: '5,0'"),
    (b"", b"\xef\xbb\xbf1 9 5 0", f"line 1: case 1: {NAN}: '\\xef\\xbb\\xbf1'"),
    (b"", b"+", f"line 1: case 1: {NAN}: '+'"),
    # A first byte that is neither a sign nor a digit, among them those just below the signs.
    (b"", b"1 9 *5 0", f"line 1: case 1: {NAN}: '*5'"),
    (b"", b"1 9 #5 0", f"line 1: case 1: {NAN}: '#5'"),
    (b"", b"1 9 ,5 0", f"line 1: case 1: {NAN}: ',5'"),
    (b"", b"1 9 .5 0", f"line 1: case 1: {NAN}: '.5'"),
    # The bytes just outside the digits 0 to 9, at the start and at the end of a number.
    (b"", b"1 9 /5 0", f"line 1: case 1: {NAN}: '/5'"),
    (b"", b"1 9 5/ 0", f"line 1: case 1: {NAN}: '5/'"),
    (b"", b"1 9 :5 0", f"line 1: case 1: {NAN}: ':5'"),
    (b"", b"1 9 5: 0", f"line 1: case 1: {NAN}: '5:'"),
    # The bytes just outside the white space \t to \r, after the number that ends a case and
    # after the closing 0.
    (b"1 9 5 ", b"1 9 5\b 0", f"line 1: case 2: {NAN}: '5\\x08'"),
    (b"1 9 5 ", b"1 9 5\x0e 0", f"line 1: case 2: {NAN}: '5\\x0e'"),
    (b"1 9 5 ", b"0\x01", f"line 1: case 2: {NAN}: '0\\x01'"),
    (b"1 9 5 ", b"0\x0e", f"line 1: case 2: {NAN}: '0\\x0e'"),
    # Numbers beyond 32 bits.
    (b"", b"2147483648 0", f"line 1: case 1: {RANGE}: '2147483648'"),
    (b"", b"-2147483649 0", f"line 1: case 1: {RANGE}: '-2147483649'"),
    # -2147483648 and one digit more
    (b"", b"-21474836482 0", f"line 1: case 1: {RANGE}: '-21474836482'"),
    (b"", b"99999999999999999999999999999999 0", f"line 1: case 1: {RANGE}: '{'9' * 24}'..."),
    (b"2 1 3 2 5 ", b"1 9 -99999999999999999999 0",
     f"line 1: case 2: {RANGE}: '-99999999999999999999'"),
    (b"", b"1 9 " + b"9" * 1000000 + b" 0", f"line 1: case 1: {RANGE}: '{'9' * 24}'..."),
    # A long token at the end of the input: the 25 bytes carried when the last read finds the
    # end tell alone that it is longer than its quote.
    (b"", b"1 9 " + b"9" * 30, f"line 1: case 1: {RANGE}: '{'9' * 24}'..."),
    # The quote of the bad token: its first 24 bytes as read, those after the fault too, then
    # "..." if there are more. Bytes from blank to ~ stand as they are, but a backslash escapes
    # \ and '; any other byte is \xHH.
    (b"", b"1 9 a'b\\c 0", f"line 1: case 1: {NAN}: 'a\\'b\\\\c'"),
    (b"", b"1 9 \x7f~ \x1f", f"line 1: case 1: {NAN}: '\\x7f~'"),
    (b"", b"1 9 \x1f! 0", f"line 1: case 1: {NAN}: '\\x1f!'"),  # either side of the blank
    (b"", b"1 9 \x80\xff 0", f"line 1: case 1: {NAN}: '\\x80\\xff'"),
    (b"", b"1 9 " + b"x" * 24 + b" 0", f"line 1: case 1: {NAN}: '{'x' * 24}'"),
    (b"", b"1 9 " + b"x" * 25 + b" 0", f"line 1: case 1: {NAN}: '{'x' * 24}'..."),
    (b"", b"1 9 " + b"1" * 30 + b"x 0", f"line 1: case 1: {NAN}: '{'1' * 24}'..."),
    (b"", b"1 9 \x01" + b"a" * 23 + b" 0", f"line 1: case 1: {NAN}: '\\x01{'a' * 23}'"),
    (b"", b"1 9 " + b"\\" * 25 + b" 0", f"line 1: case 1: {NAN}: '" + "\\" * 48 + "'..."),
    # The longest quote: 24 bytes of four characters each.
    (b"", b"1 9 " + b"\x01" * 25 + b" 0", f"line 1: case 1: {NAN}: '" + "\\x01" * 24 + "'..."),
    # Too many pairs, and divisors beyond 32 bits; the product of the last would wrap around
    # in 64 bits, to 24.
    (b"", b"7 1 1 2 2 3 3 4 4 5 5 6 6 7 7 0", f"line 1: case 1: {MANY}"),
    (b"1 9 5 ", b"2147483647 0", f"line 1: case 2: {MANY}"),
    (b"", b"2 -2147483648 1 0 2 0", f"line 1: case 1: {too_far(1, -2147483648)}"),
    (b"", b"2 -1 1 2147483647 2 0", f"line 1: case 1: {too_far(1, -1)}"),
    (b"", b"3 0 0 65536 0 -65536 0 0", f"line 1: case 1: {too_far(1, 0)}"),
    (b"", b"6 0 0 100 0 200 0 300 0 400 0 500 0 0", f"line 1: case 1: {too_far(1, 0)}"),
    (b"2 1 3 2 5 ", b"3 0 0 2147483647 0 0 0 0", f"line 1: case 2: {too_far(2, 2147483647)}"),
    (b"", b"5 0 1 65536 2 131072 3 196608 4 262144 5 0", f"line 1: case 1: {too_far(1, 0)}"),
    (b"", b"6 0 1 100 2 200 3 300 4 400 5 500 6 0", f"line 1: case 1: {too_far(1, 0)}"),
    (b"", b"3 0 1 50000 2 100000 3 0", f"line 1: case 1: {too_far(1, 0)}"),
    # The pair named, with its argument, is the first whose divisor does not fit; in the last
    # row the pair after it does not fit either.
    (b"", b"3 0 0 100000 0 1 0 0", f"line 1: case 1: {too_far(2, 100000)}"),
    (b"", b"3 0 0 -100000 0 1 0 0", f"line 1: case 1: {too_far(2, -100000)}"),
    (b"", b"6 0 0 1 0 2 0 3 0 4 0 100 0 0", f"line 1: case 1: {too_far(6, 100)}"),
    (b"", b"3 0 0 1 0 65536 0 0", f"line 1: case 1: {too_far(3, 65536)}"),
    (b"", b"4 0 0 1 0 40000 0 -40000 0 0", f"line 1: case 1: {too_far(3, 40000)}"),
    # The divisors are checked once the case is read: a bad number in it comes first.
    (b"", b"3\n0 0\n1 1\n-2147483648 x", f"line 4: case 1: {NAN}: 'x'"),
    (b"", b"3\n0 0\n1 1\n-2147483648 0\n", f"line 1: case 1: {too_far(1, 0)}"),
    # The line named is that of the bad number, or of the count of a case with too many pairs
    # or too large a divisor. A line ends at a line feed, after a carriage return or not.
    (b"2 1 3 2 5\n", b"3 0 1\n1 2 x 0", f"line 3: case 2: {NAN}: 'x'"),
    (b"1 9 5\n", b"\n\n7 1 1 2 2 3 3 4 4 5 5 6 6 7 7\n0", f"line 4: case 2: {MANY}"),
    (b"1 9 5\r\n", b"\r\n2\r\n-2147483648 1\r\n0 2\r\n0",
     f"line 3: case 2: {too_far(1, -2147483648)}"),
    (b"", b"1\r9\r5x 0", f"line 1: case 1: {NAN}: '5x'"),
    (b"\n\n", b"\t\v\f\n 1\n9\n\n2147483648", f"line 7: case 1: {RANGE}: '2147483648'"),
]


class Errors(unittest.TestCase):
    def test_table(self):
        for good, bad, message in TABLE:
            with self.subTest(input=good + bad):
                status, out, err = stackgen(good + bad)
                self.assertEqual(status, 1)
                self.assertEqual(err.decode(), f"stackgen: {message}\n")
                self.assertEqual(out, stackgen(good + b"0")[1])

    def test_equal_arguments_beat_a_large_divisor(self):
        # Every argument stands twice, so every divisor has a factor 0 and is 0, however large
        # the product of the factors before it (50000 x 100000) has grown.
        status, out, err = stackgen(b"6 0 0 50000 0 100000 0 0 0 50000 0 100000 0 0")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(b"\nDIV\n"), 6)
        self.assertEqual(out.count(b"NUM 0\nDIV\n"), 6)


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    for i, (good, bad, _) in enumerate(TABLE):
        with open(os.path.join(folder, f"bad-input-{i:02}"), "wb") as f:
            f.write(good + bad)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--seeds"]:
        write_seeds(sys.argv[2])
    else:
        main()
