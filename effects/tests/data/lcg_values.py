#!/usr/bin/python3
"""The generator x := x * 1664525 + 1013904223 (mod 2^32) from a seed, on its own.

Compares a file of little-endian pairs (32-bit value, single-precision
value of its low 23 bits in [0, 1)) with the recomputed sequence; prints
"ok <count>" or the first difference.
Arguments: the file, the seed.
"""
import struct
import sys


def main():
    path, seed = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()
    count = len(data) // 8
    x = seed
    for i in range(count):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        got_value, got_single_bits = struct.unpack_from("<II", data, 8 * i)
        one_up = struct.unpack("<f", struct.pack("<I", (x & 0x007FFFFF) | 0x3F800000))[0]
        # one_up lies in [1, 2): taking 1 away is exact in single precision.
        single_bits = struct.unpack("<I", struct.pack("<f", one_up - 1.0))[0]
        if got_value != x or got_single_bits != single_bits:
            print("value %d: %08x %08x, recomputed %08x %08x" % (i, got_value, got_single_bits, x, single_bits))
            return
    print("ok %d" % count)


main()
