#!/usr/bin/env python3
"""Writes one benchmark workload, the same bytes for the same seed.

A workload is a directory holding:
  original.bin  the target before the run
  patch.dat     the patch data file (CR LF lines, every record kind, the end record)
  expected.bin  the target as a run that ends with "Done" leaves it
  records.bin   the same records as a binary list, for bench/floor

Every record gets a footprint of its own (its identifier byte and the bytes it
writes), and no two footprints meet, so that every identifier matches the byte
the run finds there in both passes. The footprints are spread evenly over the
positions a patch data file can name that lie in the target, from byte 1 to
byte min(4,194,305, target size), and the first and the last of those bytes
both carry an identifier.

records.bin: a little-endian uint32 record count, then per record
  uint32 identifier offset (0-based), uint8 identifier, uint8 writes (0 or 1),
  uint16 byte count, uint32 write offset (0-based), then the bytes
(the bytes are there for check records too; bench/floor writes only when
`writes` is 1).
"""

import argparse
import hashlib
import os
import random
import struct
import sys

LAST_EXACT_POSITION = 4_194_305  # the last byte a page.offset value names exactly
ATTRIBUTION = "Copyright 1994 Morvit Data Desk"

WORKLOADS = {
    # name: (records, target size, positions lie in the first ... bytes)
    "tiny": (10, 4 * 1024, 4 * 1024),
    "typical": (1_000, 64 * 1024 * 1024, LAST_EXACT_POSITION),
    "stress": (200_000, 4 * 1024 * 1024, LAST_EXACT_POSITION),
}

# Record kinds and how often each comes, in parts of 20.
KIND_WEIGHTS = [(0, 4), (1, 8), (2, 3), (3, 5)]


def page_offset(position):
    """The page.offset text of a 1-based byte position."""
    page, offset = divmod(position - 1, 256)
    return f"{page}.{offset:03d}"


def byte_text(rng, value):
    """A byte value in decimal mostly, sometimes in hexadecimal or octal."""
    pick = rng.randrange(10)
    if pick == 0:
        return f"&H{value:X}"
    if pick == 1:
        return f"&O{value:o}"
    return str(value)


class Record:
    def __init__(self, kind, position, identifier):
        self.kind = kind
        self.position = position  # 1-based, of the identifier byte
        self.identifier = identifier
        self.offset = 0
        self.values = b""
        self.target = 0  # displacement records


def plan_record(rng, kind, slot_start, slot_size, target):
    """A record whose footprint lies in [slot_start, slot_start + slot_size)."""
    if kind in (2, 3):
        footprint = 3
        offset, count = 1, 2
    else:
        offset = rng.choice([0, 0, 1, 1, 1, 2])
        most = max(1, min(16, slot_size - offset))
        count = rng.randrange(0, most + 1) if rng.randrange(8) == 0 else rng.randrange(1, most + 1)
        footprint = max(1, offset + count)
    footprint = min(footprint, slot_size)
    position = slot_start + rng.randrange(0, slot_size - footprint + 1)
    record = Record(kind, position, target[position - 1])
    if kind in (2, 3):
        record.target = rng.randrange(1, LAST_EXACT_POSITION + 1)
        distance = (record.target - position) & 0xFFFF
        record.values = bytes([distance & 0xFF, distance >> 8])
        record.offset = 1
    else:
        record.offset = offset
        record.values = rng.randbytes(min(count, footprint - offset))
    return record


def plan(rng, count, size, reach):
    last = min(reach, size, LAST_EXACT_POSITION)
    target = rng.randbytes(size)
    slot_size = last // count
    if slot_size < 3:
        sys.exit(f"{count} records do not fit in {last} bytes")
    kinds = [kind for kind, weight in KIND_WEIGHTS for _ in range(weight)]
    records = []
    for i in range(count):
        start = 1 + i * slot_size
        records.append(plan_record(rng, rng.choice(kinds), start, slot_size, target))
    # The first and the last nameable byte of the target carry identifiers:
    # a byte patch over the first, a one-byte patch of the last itself.
    first = Record(1, 1, target[0])
    first.offset, first.values = 0, rng.randbytes(min(2, slot_size))
    records[0] = first
    last_record = Record(1, last, target[last - 1])
    last_record.offset, last_record.values = 0, rng.randbytes(1)
    if last - (1 + (count - 1) * slot_size) < 1:
        sys.exit("the last slot is too small")
    records[-1] = last_record
    rng.shuffle(records)
    return target, records


def patch_text(rng, name, records):
    lines = [f'"{name} workload, {len(records)} records"', ATTRIBUTION]
    for number, record in enumerate(records, 1):
        lines.append(f"{record.kind},record {number}")
        if record.kind in (2, 3):
            lines.append(
                f"{page_offset(record.position)},{byte_text(rng, record.identifier)},"
                f"{page_offset(record.target)}"
            )
        else:
            lines.append(
                f"{page_offset(record.position)},{byte_text(rng, record.identifier)},"
                f"{record.offset},{len(record.values)}"
            )
            if record.values:
                lines.append(",".join(byte_text(rng, v) for v in record.values))
    lines.append("999,end")
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def records_binary(records):
    parts = [struct.pack("<I", len(records))]
    for record in records:
        writes = 1 if record.kind in (1, 3) else 0
        parts.append(
            struct.pack(
                "<IBBHI",
                record.position - 1,
                record.identifier,
                writes,
                len(record.values),
                record.position - 1 + record.offset,
            )
        )
        parts.append(record.values)
    return b"".join(parts)


def expected_bytes(target, records):
    result = bytearray(target)
    for record in records:
        if record.kind in (1, 3):
            start = record.position - 1 + record.offset
            result[start : start + len(record.values)] = record.values
    return bytes(result)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workload", choices=sorted(WORKLOADS))
    parser.add_argument("directory")
    parser.add_argument("--seed", type=int, default=1994)
    args = parser.parse_args()

    count, size, reach = WORKLOADS[args.workload]
    # One stream of numbers per workload and seed.
    rng = random.Random(f"{args.workload}/{args.seed}")
    target, records = plan(rng, count, size, reach)
    os.makedirs(args.directory, exist_ok=True)
    write(os.path.join(args.directory, "original.bin"), target)
    write(os.path.join(args.directory, "patch.dat"), patch_text(rng, args.workload, records))
    write(os.path.join(args.directory, "records.bin"), records_binary(records))
    expected = expected_bytes(target, records)
    write(os.path.join(args.directory, "expected.bin"), expected)
    print(f"{args.workload}: {len(records)} records, {size} bytes, "
          f"expected sha256 {hashlib.sha256(expected).hexdigest()[:16]}")


if __name__ == "__main__":
    main()
