"""Benchmark of stackgen and sqsearch: whole-process figures on inputs it makes itself.

    python3 bench/bench.py [--build DIR] [--cases N]

Prints a table; it checks nothing and fails nothing. Needs valgrind, strace and GNU time, and
the build's replay program (cmake --build DIR --target replay), the floor that stackgen's write
calls alone set.
"""

import argparse
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

LIMIT = 2**31 - 1
PAIRS = 10  # paired runs of stackgen and the write floor, for the median of their ratio


def spread(n):
    """The largest R for which n distinct arguments from -R to R keep every divisor of n pairs
    within 32 bits: (2R)^(n-1) <= 2^31 - 1, so 1073741823, 23170, 645, 107 and 36 for n = 2
    to 6."""
    r = int(LIMIT ** (1 / (n - 1))) // 2 + 1
    while (2 * r) ** (n - 1) > LIMIT:
        r -= 1
    return r


SPREAD = {n: spread(n) for n in range(2, 7)}


def result(rng):
    """A result of 1 to 10 digits, each length as likely, either sign."""
    digits = rng.randint(1, 10)
    v = rng.randint(0 if digits == 1 else 10 ** (digits - 1), min(10**digits - 1, LIMIT))
    return -v if rng.random() < 0.5 else v


def case(rng, n):
    if n < 0:
        return [str(n)]
    r = SPREAD.get(n, 10**9)  # the argument of a single pair is never used
    args = rng.sample(range(-r, r + 1), n)
    words = [str(n)]
    for a in args:
        words += [str(a), str(result(rng))]
    return words


def make_input(path, cases, six_only, seed=1):
    """Writes cases, one a line, and the closing 0. Mixed: 1 to 6 pairs, 5% negative counts."""
    rng = random.Random(seed)
    with open(path, "w") as f:
        for _ in range(cases):
            if six_only:
                n = 6
            else:
                n = -rng.randint(1, 9) if rng.random() < 0.05 else rng.randint(1, 6)
            f.write(" ".join(case(rng, n)) + "\n")
        f.write("0\n")


def output_figures(prog, path):
    """Runs prog on the input; returns (seconds, output bytes, output lines, NUM lines that
    carry a value, programs)."""
    with open(path, "rb") as f, tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        p = subprocess.Popen([prog], stdin=f, stdout=out)
        status = p.wait()
        seconds = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{prog} failed with status {status}")
        out.seek(0)
        nbytes = lines = nums = programs = general = 0
        first = True
        for line in out:
            nbytes += len(line)
            lines += 1
            if first and line != b"POP\n":
                general += 1  # it opens with the fixed accumulator line "NUM 0"
            first = line == b"\n"
            programs += first
            nums += line.startswith(b"NUM ")
    return seconds, nbytes, lines, nums - general, programs


def peak_kib(prog, path):
    """Peak resident memory of prog, as GNU time measures it (a child spawned from Python
    would count Python's own memory as well)."""
    with open(path, "rb") as f:
        p = subprocess.run(["/usr/bin/time", "-f", "%M", prog], stdin=f,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(p.stderr.split()[-1])


def write_calls(prog, path, pieces):
    """Records under strace the bytes of each write call prog makes on standard output, and
    writes them to the file pieces in the form replay reads. Returns the number of calls."""
    with open(path, "rb") as f, tempfile.NamedTemporaryFile("r") as log:
        subprocess.run(["strace", "-qq", "-e", "trace=write", "-xx", "-s", "65536", "-o",
                        log.name, prog], stdin=f, stdout=subprocess.DEVNULL, check=True)
        calls = 0
        with open(pieces, "wb") as out:
            for m in re.finditer(r'^write\(1, "((?:\\x[0-9a-f]{2})*)"', log.read(), re.M):
                data = bytes.fromhex(m.group(1).replace("\\x", ""))
                out.write(struct.pack("=I", len(data)) + data)
                calls += 1
    return calls


def cpu_seconds(prog, path):
    """User and system CPU time of one run of prog on the input path, its output to a file."""
    with open(path, "rb") as f, tempfile.TemporaryFile() as out:
        p = subprocess.Popen([prog], stdin=f, stdout=out)
        _, status, usage = os.wait4(p.pid, 0)  # reaped here, for its resource usage
        p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{prog} failed with status {p.returncode}")
    return usage.ru_utime + usage.ru_stime


def floor_ratio(stackgen, replay, path, pieces):
    """stackgen's CPU time over that of replay, which makes the same write calls and nothing
    else: the median of PAIRS paired runs, each pair run back to back."""
    ratios = []
    for _ in range(PAIRS):
        ratios.append(cpu_seconds(stackgen, path) / cpu_seconds(replay, pieces))
    return statistics.median(ratios)


def instructions(prog, path):
    """User-space instructions of the whole run, counted by callgrind."""
    with open(path, "rb") as f, tempfile.TemporaryDirectory() as d:
        p = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={d}/cg", prog],
                           stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", p.stderr)
    return int(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build/release", help="where the programs are")
    ap.add_argument("--cases", type=int, default=100000, help="cases in each input")
    a = ap.parse_args()
    stackgen = os.path.join(a.build, "stackgen")
    sqsearch = os.path.join(a.build, "sqsearch")
    replay = os.path.join(a.build, "replay")
    if not os.path.exists(replay):
        sys.exit(f"bench: no {replay}; build it with: cmake --build {a.build} --target replay")

    print(f"stackgen in {a.build}, {a.cases:,} cases an input")
    print()
    print("| input | cases/s | MB/s out | peak KiB | writes/case | allowed/case | instr/line "
          "| CPU / write floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "in")
        pieces = os.path.join(d, "pieces")
        for name, six in (("mixed", False), ("6 pairs", True)):
            make_input(path, a.cases, six)
            secs, nbytes, lines, values, programs = output_figures(stackgen, path)
            peak = peak_kib(stackgen, path)
            writes = write_calls(stackgen, path, pieces)
            instr = instructions(stackgen, path)
            ratio = floor_ratio(stackgen, replay, path, pieces)
            # The flush rule allows a write for each NUM line with a value, one for each case
            # (the rest of its program, flushed before the next count is read), one at exit.
            allowed = values + programs + 1
            print(f"| {name} | {a.cases / secs:,.0f} | {nbytes / secs / 1e6:.1f} | {peak} | "
                  f"{writes / a.cases:.3f} | {allowed / a.cases:.3f} | {instr / lines:.1f} | "
                  f"{ratio:.2f} |")

        peaks = []
        for cases in (1000, 1000000):
            make_input(path, cases, False)
            peaks.append(peak_kib(stackgen, path))
    print()
    print(f"peak resident memory on mixed input: {peaks[0]} KiB at 1,000 cases, "
          f"{peaks[1]} KiB at 1,000,000 cases")

    best = min(timed(sqsearch) for _ in range(20))
    instr = instructions(sqsearch, "/dev/null")
    print()
    print(f"sqsearch: {best * 1000:.2f} ms (best of 20 runs), {instr:,} instructions, "
          f"{peak_kib(sqsearch, '/dev/null')} KiB peak")


def timed(prog):
    start = time.perf_counter()
    subprocess.run([prog], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
