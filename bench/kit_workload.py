#!/usr/bin/env python3
"""Writes the files bench/kit times morvit-kit on, the same bytes for the same
seed, into a work folder:

  original.bin  a 64 MiB target of random bytes
  modified.bin  the same with RECORDS runs of 1 to 64 changed bytes, 128 bytes
                apart, all within the first 4,194,305 bytes (what a data file
                can name exactly)

`morvit-kit make original.bin modified.bin` then writes one byte patch
record for each run. Files already there are kept.

    bench/kit_workload.py WORK [--records N] [--seed S]
"""

import argparse
import os
import random

TARGET_SIZE = 64 << 20
SPACING = 128


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("--records", type=int, default=32768)
    parser.add_argument("--seed", type=int, default=1994)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    original_path = os.path.join(args.work, "original.bin")
    modified_path = os.path.join(args.work, "modified-%d.bin" % args.records)
    rng = random.Random(args.seed)
    original = rng.randbytes(TARGET_SIZE)
    if not os.path.exists(original_path):
        with open(original_path, "wb") as f:
            f.write(original)
    if os.path.exists(modified_path):
        return
    modified = bytearray(original)
    for n in range(args.records):
        start = n * SPACING
        for i in range(start, start + rng.randint(1, 64)):
            # Any other byte: every byte of the run changes.
            modified[i] = (modified[i] + rng.randint(1, 255)) % 256
    with open(modified_path, "wb") as f:
        f.write(modified)


if __name__ == "__main__":
    main()
