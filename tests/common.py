"""What the tests share: where the programs are, running them, reading them with readelf, and the
runner that ctest starts for each test file.

    python3 common.py test_FILE [unittest arguments]

runs the tests of test_FILE.py, whose main guard does the same when it is run by hand."""

import importlib
import inspect
import os
import subprocess
import sys
import unittest

STACKGEN = os.environ.get("STACKGEN", "build/release/stackgen")
SQSEARCH = os.environ.get("SQSEARCH", "build/release/sqsearch")
HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77  # the exit status that ctest reports as a skip (SKIP_RETURN_CODE)


def main(module="__main__", argv=None):
    """Runs the tests of a module, the test file: all of them, or those named in argv (sys.argv
    by default). Each test is named on a line of its own, and each skip, with its reason, again
    at the end. Exits 1 if a test failed, if no test ran, if a TestCase class of the file holds
    no test (its tests would be lost without a sound), or, with NO_SKIP=1 in the environment, if
    anything skipped; SKIPPED if tests were skipped and none ran, so that ctest shows the file as
    skipped; 0 otherwise."""
    if isinstance(module, str):
        module = sys.modules[module] if module == "__main__" else importlib.import_module(module)
    loader = unittest.TestLoader()
    for name, cls in inspect.getmembers(module, inspect.isclass):
        if (issubclass(cls, unittest.TestCase) and cls.__module__ == module.__name__
                and not loader.getTestCaseNames(cls)):
            sys.exit(f"{module.__file__}: class {name} holds no test")
    result = unittest.main(module, argv=argv, exit=False, verbosity=2).result
    for test, reason in result.skipped:
        print(f"skipped: {test.id()}: {reason}", file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    if not result.testsRun and not result.skipped:
        sys.exit(f"{module.__file__}: no test ran")
    if result.skipped and os.environ.get("NO_SKIP") == "1":
        sys.exit(f"{module.__file__}: {len(result.skipped)} skipped, and NO_SKIP=1 allows none")
    # A skip is reported for a whole test (by its class's decorator, its setUp or the test
    # itself), for one of its subtests (the test still ran), or for a class or module whose
    # setup skipped (its tests were never started, so testsRun leaves them out).
    whole = [test for test, _ in result.skipped
             if isinstance(test, unittest.TestCase) and not hasattr(test, "test_case")]
    sys.exit(SKIPPED if result.testsRun == len(whole) else 0)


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


def readelf(path, *options):
    """What readelf (binutils, which reads the ELF files of every processor) prints of the file
    with the options, in wide lines."""
    return subprocess.run(["readelf", "-W", *options, path], capture_output=True, text=True,
                          check=True).stdout


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[:1] + sys.argv[2:])
