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
    by default). Exits 1 if a test failed, if no test ran, or if a TestCase class of the file
    holds no test (its tests would be lost without a sound); SKIPPED if every test that ran was
    skipped, so that ctest shows the file as skipped; 0 otherwise. Each test is named on a line
    of its own, with the reason of a skip."""
    if isinstance(module, str):
        module = sys.modules[module] if module == "__main__" else importlib.import_module(module)
    loader = unittest.TestLoader()
    for name, cls in inspect.getmembers(module, inspect.isclass):
        if (issubclass(cls, unittest.TestCase) and cls.__module__ == module.__name__
                and not loader.getTestCaseNames(cls)):
            sys.exit(f"{module.__file__}: class {name} holds no test")
    result = unittest.main(module, argv=argv, exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A skip is reported for a test, for one of its subtests, or for a whole class whose setup
    # skipped (then none of its tests counts as run).
    skipped = {getattr(test, "test_case", test).id() for test, _ in result.skipped}
    if not result.testsRun and not skipped:
        sys.exit(f"{module.__file__}: no test ran")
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


def readelf(path, *options):
    """What readelf (binutils, which reads the ELF files of every processor) prints of the file
    with the options, in wide lines."""
    return subprocess.run(["readelf", "-W", *options, path], capture_output=True, text=True,
                          check=True).stdout


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[:1] + sys.argv[2:])
