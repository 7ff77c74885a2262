"""The examples that run dc(1), as test_docs.py runs the others: skipped where dc is missing."""

import shutil
import unittest

from common import check_examples, main


@unittest.skipUnless(shutil.which("dc"), "dc is not installed")
class Dc(unittest.TestCase):
    def test_examples(self):
        check_examples(self, needs_dc=True)


if __name__ == "__main__":
    main()
