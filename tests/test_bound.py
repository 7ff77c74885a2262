"""The bound that tests/common.py keeps on every program a test starts: whatever the program
starts is ended with it, in a process group of its own too, or with its first thread ended while
others run, when the block ends and when the bound runs out; the session's leader by the kill,
whatever the order in which /proc lists the session; and no thread of the bound is left after a
run."""

import contextlib
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
import unittest.mock

import common
from common import LONGEST_ARG, bounded, main, proc_stat, running, started

# A shell whose child, timeout(1), puts itself in a process group of its own, as gdb does with
# its inferior; timeout's child prints its process id and becomes a sleep. The shell then waits.
ESCAPER = ["sh", "-c", 'timeout 300 sh -c "echo \\$\\$; exec sleep 300" & wait']
# A process whose first thread prints its id and ends while a second one sleeps: /proc shows it as
# a zombie, though it runs on, and the block's wait for it lasts. Killed, it ends by SIGKILL; left
# alone, it ends after the sleep with status 0, which the test tells apart.
HALF_ENDED = [sys.executable, "-c", "import ctypes, threading, time\n"
              "threading.Thread(target=time.sleep, args=(30,)).start()\n"
              "print(__import__('os').getpid(), flush=True)\n"
              "ctypes.CDLL(None).pthread_exit(None)\n"]
# The programs, by the names that the subtests give them.
PROGRAMS = (("the escaper", ESCAPER), ("the half-ended process", HALF_ENDED))
# Seconds: time enough for the children to start and print their ids, on a machine under load.
GUARD = 5


class HeldTimer(threading.Timer):
    """A timer whose thread, once the timer is cancelled or has fired, stays alive until the
    timer is joined: a run that does not join its timer leaves its thread behind."""
    made = []

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.release = threading.Event()
        HeldTimer.made.append(self)

    def run(self):
        super().run()
        self.release.wait()

    def join(self, timeout=None):
        self.release.set()
        super().join(timeout)


def kill(pid):
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


class Bound(unittest.TestCase):
    def started_child(self, p):
        """The process id that the program p prints first, killed as the test ends whatever the
        bound did; None if p prints nothing before its output ends, as when the bound has ended
        it before its child started."""
        line = p.stdout.readline()
        if not line:
            return None
        pid = int(line)
        self.addCleanup(kill, pid)
        return pid

    def test_children_end_with_the_block(self):
        for name, argv in PROGRAMS:
            with self.subTest(program=name):
                # Checked as the subtest ends, whatever the block raised: a child that did not
                # start within the bound fails the subtest by its name, rather than by the
                # bound's error that it causes, and no child of an earlier subtest stands in.
                child = None
                try:
                    with started(argv, guard=GUARD, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
                        child = self.started_child(p)
                finally:
                    if child is None:
                        self.fail(f"the child of {name} did not start within the bound")
                self.assertEqual(p.returncode, -signal.SIGKILL)
                self.assertFalse(running(child), f"{child} outlives the block")

    def test_children_end_with_the_bound(self):
        # The block waits for the program, which waits for its child, or has a thread that
        # sleeps: only the bound ends them. The bound runs out as well when the child never
        # starts, which the check of the bound's error would take for success: the check of the
        # child after it fails the subtest then.
        for name, argv in PROGRAMS:
            with self.subTest(program=name):
                child = None
                try:
                    with self.assertRaisesRegex(AssertionError,
                                                f"did not end within {GUARD} s"):
                        with started(argv, guard=GUARD, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
                            child = self.started_child(p)
                            p.wait()
                finally:
                    if child is None:
                        self.fail(f"the child of {name} did not start within the bound")
                self.assertEqual(p.returncode, -signal.SIGKILL)
                self.assertFalse(running(child), f"{child} outlives the bound")

    def test_bound_names_the_command(self):
        # The bound's error names the command that did not end, the program that a tool runs
        # after its options included, and stays short when an argument is 128 KiB long.
        argv = ["env", "-u", "HOME", "sh", "-c", "exec sleep 300", "sh", LONGEST_ARG]
        with self.assertRaises(AssertionError) as bound:
            bounded(argv, guard=1)
        self.assertIn("'sh', '-c', 'exec sleep 300', 'sh'", str(bound.exception))
        self.assertLess(len(str(bound.exception)), 1000)

    def test_leader_ends_by_the_kill_when_listed_last(self):
        # After process ids wrap, /proc can list a session's children before their leader. A
        # shell that waits for its children ends with status 0 once they are killed, as it
        # would if nothing had killed it, unless it was killed before them. Here the listing
        # puts the leader last, and each kill lasts until the process it kills and the leader
        # have both ended, as when the killer is held between two kills for as long as the
        # shell needs to end: the leader still ends by SIGKILL.
        real_kill, real_in_session = os.kill, common.in_session

        def wrapped_listing(sid):
            return sorted(real_in_session(sid), key=lambda pid: pid == sid)

        def held_kill(pid, sig):
            stat = proc_stat(pid)
            real_kill(pid, sig)
            leader = int(stat[3]) if stat else pid
            for _ in range(common.GUARD * 1000):  # a guard against a hang, not a timing
                if not running(pid) and not running(leader):
                    return
                time.sleep(0.001)
            raise AssertionError(f"process {pid} or its leader {leader} outlives the kill")

        child = None
        try:
            with unittest.mock.patch.object(common, "in_session", wrapped_listing), \
                    unittest.mock.patch.object(os, "kill", held_kill):
                with started(ESCAPER, guard=GUARD, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
                    child = self.started_child(p)
        finally:
            if child is None:
                self.fail("the child of the escaper did not start within the bound")
        self.assertEqual(p.returncode, -signal.SIGKILL)
        self.assertFalse(running(child), f"{child} outlives the block")

    def test_no_thread_is_left(self):
        threads = threading.active_count()
        HeldTimer.made = []
        try:
            with unittest.mock.patch("threading.Timer", HeldTimer):
                for _ in range(20):
                    self.assertEqual(bounded(["true"]).returncode, 0)
            self.assertEqual(len(HeldTimer.made), 20)
            self.assertEqual([t for t in HeldTimer.made if t.is_alive()], [])
            self.assertEqual(threading.active_count(), threads)
        finally:
            for timer in HeldTimer.made:
                timer.release.set()


if __name__ == "__main__":
    main()
