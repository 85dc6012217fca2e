#!/usr/bin/env python3
"""What the stream tools must give, computed by Python's own means.

The data of a case is random.Random(SEED).randbytes(SIZE).

  stream_reference.py crc SEED SIZE [SEED SIZE ...]
      one line per pair: zlib.crc32 of the data, in decimal
  stream_reference.py slices CASES
      CASES holds one case per line: SEED SIZE then OFFSET LENGTH pairs of the
      blocks to remove; one line per case: the MD5 of the data, a space and the
      MD5 of what is left after cutting the blocks out (Python slicing)
"""
import hashlib
import random
import sys
import zlib


def data(seed, size):
    return random.Random(seed).randbytes(size)


def main():
    if sys.argv[1] == 'crc':
        args = [int(a) for a in sys.argv[2:]]
        for seed, size in zip(args[0::2], args[1::2]):
            print(zlib.crc32(data(seed, size)))
    elif sys.argv[1] == 'slices':
        out = []
        with open(sys.argv[2]) as cases:
            for line in cases:
                nums = [int(a) for a in line.split()]
                seed, size, blocks = nums[0], nums[1], list(zip(nums[2::2], nums[3::2]))
                d = data(seed, size)
                merged = []
                for off, length in sorted(b for b in blocks if b[1] > 0):
                    if merged and off <= merged[-1][1]:
                        merged[-1][1] = max(merged[-1][1], off + length)
                    else:
                        merged.append([off, off + length])
                kept, pos = [], 0
                for lo, hi in merged:
                    kept.append(d[pos:lo])
                    pos = hi
                kept.append(d[pos:])
                kept = b''.join(kept)
                out.append(hashlib.md5(d).hexdigest() + ' ' + hashlib.md5(kept).hexdigest())
        print('\n'.join(out))


main()
