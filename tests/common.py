"""What the tests share: where the programs are, and running them."""

import os
import subprocess

STACKGEN = os.environ.get("STACKGEN", "build/release/stackgen")
SQSEARCH = os.environ.get("SQSEARCH", "build/release/sqsearch")
HERE = os.path.dirname(os.path.abspath(__file__))


def stackgen(data, args=()):
    """Runs stackgen on the bytes data; returns (status, stdout bytes, stderr bytes)."""
    p = subprocess.run([STACKGEN, *args], input=data, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def divisors(args):
    """The divisor of each term: the product of its argument minus every other argument."""
    ds = []
    for i, a in enumerate(args):
        d = 1
        for k, b in enumerate(args):
            if k != i:
                d *= a - b
        ds.append(d)
    return ds
