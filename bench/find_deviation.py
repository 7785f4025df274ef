#!/usr/bin/env python3
"""Times `morvit-kit find-deviation` on a 1,000-record data file and a 64 MiB
target whose contents lie 16 bytes further on than the data file says.

    bench/find-deviation [--rounds N] [--seed S]

The goal is at most 1 second a run. The workload is made once in bench/work/
(a fixed seed makes the same files). The data file's positions name bytes 16
earlier than they lie in the target, so every run must report the one
deviation -16, confirmed, and nothing else.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET_SIZE = 64 << 20
RECORDS = 1000  # the end record included
SHIFT = 16
LAST_EXACT = 4194305
GOAL_SECONDS = 1.0


def page_offset(position):
    return "%d.%03d" % ((position - 1) // 256, (position - 1) % 256)


def make_workload(work, seed):
    target_path = os.path.join(work, "fd-target.bin")
    data_path = os.path.join(work, "fd-patch.dat")
    if os.path.exists(target_path) and os.path.exists(data_path):
        return target_path, data_path
    rng = random.Random(seed)
    target = bytearray(rng.randbytes(TARGET_SIZE))
    lines = ["find-deviation workload", "Copyright 1994 Morvit Data Desk"]
    # At least 16 bytes apart, so that no record writes onto the next one.
    positions = sorted(rng.sample(range(1, LAST_EXACT - 64, 16), RECORDS - 1))
    for n, position in enumerate(positions, 1):
        count = rng.randint(1, 8)
        identifier = target[position + SHIFT - 1]
        values = [rng.randrange(256) for _ in range(count)]
        lines.append("1,patch %d" % n)
        lines.append("%s,%d,1,%d" % (page_offset(position), identifier, count))
        lines.append(",".join(str(v) for v in values))
    lines.append("999,end")
    with open(target_path, "wb") as f:
        f.write(target)
    with open(data_path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
    return target_path, data_path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--work", default=os.path.join(HERE, "work"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1994)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    target, data = make_workload(args.work, args.seed)
    kit = os.path.join(args.build, "morvit-kit")
    expected = "deviation %d: Morvit applies the patch (confirmed)" % -SHIFT
    seconds = []
    for _ in range(args.rounds):
        start = time.perf_counter()
        result = subprocess.run([kit, "find-deviation", target, data], capture_output=True)
        seconds.append(time.perf_counter() - start)
        out = result.stdout.decode("latin-1")
        if result.returncode != 0 or out.strip() != expected:
            sys.exit("find-deviation gave status %d and:\n%s%s" %
                     (result.returncode, out, result.stderr.decode("latin-1")))
    median = statistics.median(seconds)
    print("find-deviation, %d records, %d MiB target, %d rounds: min %.3f s, median %.3f s, "
          "max %.3f s (goal: at most %.1f s) %s" %
          (RECORDS - 1, TARGET_SIZE >> 20, args.rounds, min(seconds), median, max(seconds),
           GOAL_SECONDS, "met" if median <= GOAL_SECONDS else "NOT MET"))
    return 0 if median <= GOAL_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
