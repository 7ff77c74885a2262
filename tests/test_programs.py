"""Every program stackgen writes, run on the model machine, maps each example argument to its
result, with exact and with truncating division."""

import glob
import os
import random
import unittest

from common import HERE, divisors, main, stackgen
from stackvm import parse, run

LIMIT = 2**31 - 1


def cases_of(text):
    """The cases of a well-formed input text, up to its closing 0, as lists of pairs."""
    nums = iter(int(t) for t in text.split())
    cases = []
    for n in nums:
        if n == 0:
            return cases
        cases.append([(next(nums), next(nums)) for _ in range(n)] if n > 0 else n)
    raise AssertionError("input without a closing 0")


def random_cases(rng, count):
    """Cases of 2 to 6 pairs with distinct arguments whose divisors fit in 32 bits, mixed
    with single pairs and negative counts."""
    cases = []
    while len(cases) < count:
        kind = rng.random()
        if kind < 0.05:
            cases.append(-rng.randint(1, LIMIT))
            continue
        n = 1 if kind < 0.1 else rng.randint(2, 6)
        spread = rng.choice([3, 10, 40, 1000, 2**15, LIMIT])
        args = rng.sample(range(-spread, spread + 1), n)
        if any(abs(d) > LIMIT for d in divisors(args)):
            continue
        results = [rng.randint(-LIMIT - 1, LIMIT) for _ in args]
        cases.append(list(zip(args, results)))
    return cases


def text_of(cases):
    words = []
    for case in cases:
        if isinstance(case, int):
            words.append(str(case))
        else:
            words.append(str(len(case)))
            for a, r in case:
                words += [str(a), str(r)]
    return " ".join(words + ["0"]) + "\n"


class Programs(unittest.TestCase):
    def check(self, cases, text):
        status, out, err = stackgen(text.encode())
        self.assertEqual((status, err), (0, b""))
        programs = parse(out.decode())
        self.assertEqual(len(programs), len(cases))
        for case, prog in zip(cases, programs):
            if isinstance(case, int):  # a negative count: the constant 0
                for exact in (True, False):
                    self.assertEqual(run(prog, 12345, exact)[0], 0)
                continue
            n = len(case)
            if n == 1:
                self.assertEqual(run(prog, 12345, True)[0], case[0][1])
                continue
            args = [a for a, _ in case]
            if len(set(args)) < n:  # equal arguments: the program divides by 0
                continue
            negative = sum(d < 0 for d in divisors(args))
            self.assertEqual(len(prog), 5 * n * n - n + 4 + negative, case)
            for a, r in case:
                for exact in (True, False):
                    result, deepest = run(prog, a, exact)
                    self.assertEqual(result, r, (case, a, exact))
                    self.assertEqual(deepest, 2 * n + 1)

    def test_random_cases(self):
        rng = random.Random(20261215)
        cases = random_cases(rng, 1500)
        self.check(cases, text_of(cases))

    def test_golden_inputs(self):
        files = glob.glob(os.path.join(HERE, "golden", "*.in"))
        files.append(os.path.join(HERE, "..", "examples", "cases.txt"))
        for path in files:
            with open(path, "rb") as f:
                text = f.read().decode("latin-1")
            with self.subTest(path=os.path.basename(path)):
                self.check(cases_of(text), text)


if __name__ == "__main__":
    main()
