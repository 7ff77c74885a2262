"""The bound that tests/common.py keeps on every program a test starts: whatever the program
starts is ended with it, in a process group of its own too, when the block ends and when the
bound runs out, and no thread of the bound is left after a run."""

import os
import subprocess
import threading
import unittest

from common import bounded, main, started

# A shell whose child, timeout(1), puts itself in a process group of its own, as gdb does with
# its inferior; timeout's child prints its process id and becomes a sleep. The shell then waits.
ESCAPER = ["sh", "-c", 'timeout 300 sh -c "echo \\$\\$; exec sleep 300" & wait']


def ended(pid):
    """Whether the process pid has ended: gone, or a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except FileNotFoundError:
        return True


class Bound(unittest.TestCase):
    def test_a_child_in_a_group_of_its_own_ends_with_the_block(self):
        with started(ESCAPER, stdout=subprocess.PIPE) as p:
            sleep = int(p.stdout.readline())
        self.assertTrue(ended(sleep), f"the sleep {sleep} outlives the block")

    def test_a_child_in_a_group_of_its_own_ends_with_the_bound(self):
        # The block waits for the shell, which waits for its child: only the bound ends them.
        with self.assertRaisesRegex(AssertionError, r"did not end within 1 s"):
            with started(ESCAPER, guard=1, stdout=subprocess.PIPE) as p:
                sleep = int(p.stdout.readline())
                p.wait()
        self.assertTrue(ended(sleep), f"the sleep {sleep} outlives the bound")

    def test_no_thread_is_left(self):
        threads = threading.active_count()
        for _ in range(20):
            self.assertEqual(bounded(["true"]).returncode, 0)
        self.assertEqual(threading.active_count(), threads)


if __name__ == "__main__":
    main()
