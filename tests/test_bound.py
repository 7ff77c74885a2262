"""The bound that common.started keeps on what a test starts: the child's whole process group,
a grandchild too, is killed when the block ends and when the bound runs out, and an overrun fails
naming the command."""

import contextlib
import os
import select
import signal
import subprocess
import unittest

from common import GUARD, LONGEST_ARG, main, proc_stat, started

# A shell that starts a grandchild, prints its process id and waits for it; without job control
# the grandchild stays in the shell's process group.
SCRIPT = "sleep 300 & echo $!; wait"
# Seconds: time enough for the shell to start and print, on a machine under load.
BOUND = 5


def kill(pidfd):
    with contextlib.suppress(ProcessLookupError):
        signal.pidfd_send_signal(pidfd, signal.SIGKILL)


class Bound(unittest.TestCase):
    def grandchild(self, p):
        """A pidfd of the grandchild that the shell p prints, which is in p's process group and
        is killed as the test ends, whatever the bound did."""
        line = p.stdout.readline()
        self.assertTrue(line, "the shell printed no process id")
        pidfd = os.pidfd_open(int(line))
        self.addCleanup(os.close, pidfd)
        self.addCleanup(kill, pidfd)
        self.assertEqual(int(proc_stat(int(line))[2]), p.pid, "not in the child's group")
        return pidfd

    def assert_ended(self, pidfd, what):
        # A pidfd is readable once its process has ended; SIGKILL takes effect soon, not at once.
        ready, _, _ = select.select([pidfd], [], [], GUARD)
        self.assertTrue(ready, f"the grandchild outlives {what}")

    def test_group_ends_with_the_block(self):
        with started(["sh", "-c", SCRIPT], stdout=subprocess.PIPE) as p:
            grandchild = self.grandchild(p)
        # The shell, which waits for the grandchild, is killed too: it did not end with status 0.
        self.assertEqual(p.returncode, -signal.SIGKILL)
        self.assert_ended(grandchild, "the block")

    def test_group_ends_with_the_bound(self):
        # The shell waits for the grandchild, and the block for the shell: only the bound ends
        # them. Its error names the command, cut short where an argument is 128 KiB long.
        grandchild = None
        with self.assertRaises(AssertionError) as overrun:
            with started(["sh", "-c", SCRIPT, "sh", LONGEST_ARG], guard=BOUND,
                         stdout=subprocess.PIPE) as p:
                grandchild = self.grandchild(p)
                p.wait()
        message = str(overrun.exception)
        self.assertIn(f"did not end within {BOUND} s", message)
        self.assertIn(f"['sh', '-c', '{SCRIPT}', 'sh', '{LONGEST_ARG[:10]}", message)
        self.assertLess(len(message), 1000)
        self.assertIsNotNone(grandchild, "the shell printed no process id within the bound")
        self.assertEqual(p.returncode, -signal.SIGKILL)
        self.assert_ended(grandchild, "the bound")


if __name__ == "__main__":
    main()
