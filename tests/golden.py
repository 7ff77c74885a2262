"""golden.py PROG INPUT EXPECTED: PROG, fed INPUT, exits 0, writes EXPECTED byte for byte on
standard output and nothing on standard error."""

import difflib
import sys

from common import bounded

prog, input_path, expected_path = sys.argv[1:]
with open(input_path, "rb") as f:
    p = bounded([prog], stdin=f, capture_output=True)
with open(expected_path, "rb") as f:
    expected = f.read()

ok = True
if p.returncode != 0:
    print(f"exit status {p.returncode}, want 0")
    ok = False
if p.stderr:
    print(f"standard error: {p.stderr!r}")
    ok = False
if p.stdout != expected:
    print(f"output differs from {expected_path}:")
    got = p.stdout.decode("latin-1").splitlines(keepends=True)
    want = expected.decode("latin-1").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(want, got, "expected", "got"))
    ok = False
sys.exit(0 if ok else 1)
