"""What the tests share: where the programs are, and running them."""

import os
import subprocess
import sys
import unittest

STACKGEN = os.environ.get("STACKGEN", "build/release/stackgen")
SQSEARCH = os.environ.get("SQSEARCH", "build/release/sqsearch")
HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77  # the exit status that ctest reports as a skip (SKIP_RETURN_CODE)


def main(module="__main__", argv=None):
    """Runs the tests of the module named on the command line (argv, sys.argv by default), or
    all of the module's. Exits 1 if any failed or if no test ran at all (a file or class whose
    tests are no longer collected must not pass); SKIPPED if every test that ran was skipped, so
    that ctest says so; and 0 otherwise. In CI (CI=true in the environment), which installs what
    every test needs, a skip fails too."""
    result = unittest.main(module, argv=argv, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A skip is reported for a test, for one of its subtests, or for a whole class or module
    # whose setup skipped (then no test of it counts as run).
    skipped = {getattr(test, "test_case", test).id() for test, _ in result.skipped}
    if not result.testsRun and not skipped:
        print(f"{' '.join(sys.argv)}: no test ran", file=sys.stderr)
        sys.exit(1)
    if skipped and os.environ.get("CI") == "true":
        for test, reason in result.skipped:
            print(f"{test.id()}: skipped, which CI does not allow: {reason}", file=sys.stderr)
        sys.exit(1)
    sys.exit(SKIPPED if len(skipped) >= result.testsRun else 0)


def stackgen(data):
    """Runs stackgen on the bytes data; returns (status, stdout bytes, stderr bytes)."""
    p = subprocess.run([STACKGEN], input=data, capture_output=True)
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


if __name__ == "__main__":
    # common.py test_FILE [TEST...]: runs the tests of test_FILE.py as if it ran itself, whether
    # or not it still calls main(). Thus ctest runs each class.
    main(sys.argv[1], sys.argv[:1] + sys.argv[2:])
