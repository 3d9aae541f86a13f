#!/usr/bin/env python3
"""Writes an empty VelMora entries table (dBASE III) to the path given."""
import struct
import sys

FIELDS = [("ART", 2), ("JAHR", 4), ("MONAT", 2), ("TAG", 2), ("TEXT", 31), ("CODE", 2)]


def table(records=()):
    header_length = 32 + 32 * len(FIELDS) + 1
    record_length = 1 + sum(length for _, length in FIELDS)
    out = bytearray(struct.pack("<BBBBIHH20x", 0x03, 96, 1, 1, len(records), header_length, record_length))
    for name, length in FIELDS:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), b"C", length, 0)
    out += b"\x0d"
    for r in records:
        out += r
    out += b"\x1a"
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(table())
