#!/usr/bin/env python3
"""Rewrites a plain bottom-up BMP (40-byte or larger header) as a variant the
usual tools do not write.

  make_bmp_variants.py IN OUT rle4      4-bit rows run-length coded (runs,
                                        literals, a delta and row ends)
  make_bmp_variants.py IN OUT topdown   the same rows stored top-down
  make_bmp_variants.py - OUT widepng    a grey PNG of 70000 x 2 pixels (wider
                                        than ImageMagick's default limits)
"""
import struct
import sys
import zlib


def write_wide_png(path, width=70000, height=2):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(width) for _ in range(height))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def read_bmp(path):
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert compression == 0 and height > 0, "needs plain bottom-up rows"
    stride = (bits * width + 31) // 32 * 4
    rows = [data[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
    return data, offset, header_size, width, height, bits, stride, rows


def rle4_row(indices, skip):
    """Codes one row; the first `skip` pixels are left out through a delta."""
    out = bytearray()
    if skip:
        out += bytes([0, 2, skip, 0])
    i = skip
    n = len(indices)
    while i < n:
        j = i
        while j < n and j - i < 255 and indices[j] == indices[i]:
            j += 1
        if j - i >= 3 or n - i < 3:
            count = max(j - i, min(2, n - i))
            pair = (indices[i] << 4) | indices[i + 1 if count > 1 else i]
            out += bytes([count, pair])
            i += count
            continue
        # A literal up to the next run of three.
        j = i
        while j < n and j - i < 255 and not (j + 2 < n and indices[j] == indices[j + 1] == indices[j + 2]):
            j += 1
        count = j - i
        if count < 3:
            out += bytes([count, (indices[i] << 4) | indices[i + count - 1]])
            i += count
            continue
        packed = bytearray()
        for k in range(0, count, 2):
            hi = indices[i + k]
            lo = indices[i + k + 1] if k + 1 < count else 0
            packed.append((hi << 4) | lo)
        if len(packed) & 1:
            packed.append(0)
        out += bytes([0, count]) + packed
        i += count
    return out + bytes([0, 0])


def main():
    src, dst, kind = sys.argv[1:4]
    if kind == "widepng":
        return write_wide_png(dst)
    data, offset, header_size, width, height, bits, stride, rows = read_bmp(src)
    head = bytearray(data[:offset])
    if kind == "topdown":
        struct.pack_into("<i", head, 22, -height)
        pixels = b"".join(reversed(rows))
    elif kind == "rle4":
        assert bits == 4
        coded = bytearray()
        for r, row in enumerate(rows):
            indices = [(row[x // 2] >> (0 if x & 1 else 4)) & 15 for x in range(width)]
            coded += rle4_row(indices, 5 if r == 2 else 0)
        coded[-2:] = bytes([0, 1])
        pixels = bytes(coded)
        struct.pack_into("<I", head, 30, 2)
        struct.pack_into("<I", head, 34, len(pixels))
    else:
        raise SystemExit("unknown variant " + kind)
    struct.pack_into("<I", head, 2, len(head) + len(pixels))
    open(dst, "wb").write(bytes(head) + pixels)


main()
