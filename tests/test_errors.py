"""Bad input stops the run: status 1, one "stackgen: " line naming the case, and on standard
output the whole programs of the cases before it and nothing of the bad one."""

import unittest

from common import stackgen

END = "end of input before the closing count 0"
NAN = "not a whole number"
RANGE = "number out of the 32-bit range"
DIV = "divisor out of the 32-bit range"

# (the good cases before the bad one, the rest of the input, the bad case's number, message)
TABLE = [
    (b"", b"", 1, END),
    (b"", b" \t\r\n", 1, END),
    (b"2 1 3 2 5 ", b"", 2, END),
    (b"2 1 3 2 5\n", b"3 0 1 1", 2, END),
    (b"-1 1 9 5 ", b"2 1 3 2", 3, END),
    (b"", b"3.5 0", 1, NAN),
    (b"", b"1e3 0", 1, NAN),
    (b"", b"0x10", 1, NAN),
    (b"", b"12abc 0", 1, NAN),
    (b"", b"abc", 1, NAN),
    (b"", b"-", 1, NAN),
    (b"", b"+-1 0", 1, NAN),
    (b"", b"--5 0", 1, NAN),
    (b"", b"\x00", 1, NAN),
    (b"1 9 5 ", b"1 9\x00 5 0", 2, NAN),
    (b"2 1 3 2 5 ", b"2 1 3 2 5,0", 2, NAN),
    (b"", b"\xef\xbb\xbf1 9 5 0", 1, NAN),
    (b"", b"2147483648 0", 1, RANGE),
    (b"", b"-2147483649 0", 1, RANGE),
    (b"", b"99999999999999999999999999999999 0", 1, RANGE),
    (b"2 1 3 2 5 ", b"1 9 -99999999999999999999 0", 2, RANGE),
    (b"", b"7 1 1 2 2 3 3 4 4 5 5 6 6 7 7 0", 1, "more than 6 pairs"),
    (b"1 9 5 ", b"2147483647 0", 2, "more than 6 pairs"),
    (b"", b"2 -2147483648 1 0 2 0", 1, DIV),
    (b"", b"2 -1 1 2147483647 2 0", 1, DIV),
    (b"", b"3 0 0 65536 0 -65536 0 0", 1, DIV),
    (b"", b"6 0 0 100 0 200 0 300 0 400 0 500 0 0", 1, DIV),
    (b"2 1 3 2 5 ", b"3 0 0 2147483647 0 0 0 0", 2, DIV),
]


class BadInput(unittest.TestCase):
    def test_table(self):
        for good, bad, case, message in TABLE:
            with self.subTest(input=good + bad):
                status, out, err = stackgen(good + bad)
                self.assertEqual(status, 1)
                self.assertEqual(err.decode(), f"stackgen: case {case}: {message}\n")
                self.assertEqual(out, stackgen(good + b"0")[1])

    def test_equal_arguments_beat_a_large_divisor(self):
        # Every argument stands twice, so every divisor has a factor 0 and is 0, however large
        # the product of the factors before it (50000 x 100000) has grown.
        status, out, err = stackgen(b"6 0 0 50000 0 100000 0 0 0 50000 0 100000 0 0")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(out.count(b"\nDIV\n"), 6)
        self.assertEqual(out.count(b"NUM 0\nDIV\n"), 6)

if __name__ == "__main__":
    unittest.main()
