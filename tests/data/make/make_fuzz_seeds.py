#!/usr/bin/env python3
"""Writes the small seed files of the picture-file fuzz targets.

  make_fuzz_seeds.py CORPUSDIR    (fuzz/corpus in the tree)

Each seed is a valid file of a few hundred bytes at most, so that the fuzzers
start from every branch of the readers: BMPs of several depths and codings,
an icon file with a bitmap and a PNG entry, and a PE library with one icon
group.
"""
import os
import struct
import sys
import zlib


def bmp(width, height, bits, compression, table, pixels, header_size=40):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(pixels), 0, 0, 0, 0)
    info += bytes(header_size - 40)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def dib(width, height, bits, table, colour_rows, mask_rows):
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0)
    return info + table + colour_rows + mask_rows


def png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(range(4 * width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(images, kind=1):
    """images: (width, height, bits, data) tuples."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for w, h, bits, data in images:
        out += struct.pack("<BBBBHHII", w & 255, h & 255, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body


def pe_with_icon(icon_dib):
    """A PE32 library whose resource section holds one icon group (name 1)
    naming one icon image (id 1)."""
    rva = 0x1000
    group = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 2, 2, 0, 0, 1, 32, len(icon_dib), 1)

    def directory(entries):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
            struct.pack("<II", ident, offset) for ident, offset in entries)

    # The root (two types) at 0, the two name directories, the two language
    # directories (one entry each), then the two data entries and the data.
    sub = 0x80000000
    rsrc = directory([(3, sub | 32), (14, sub | 56)])
    rsrc += directory([(1, sub | 80)]) + directory([(1, sub | 104)])
    rsrc += directory([(1033, 128)]) + directory([(1033, 144)])
    assert len(rsrc) == 128
    data_at = 160
    rsrc += struct.pack("<IIII", rva + data_at, len(icon_dib), 0, 0)
    rsrc += struct.pack("<IIII", rva + data_at + len(icon_dib), len(group), 0, 0)
    rsrc += icon_dib + group

    raw = 0x200
    head = bytearray(raw)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 60, 64)
    head[64:68] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, 68, 0x14C, 1, 0, 0, 0, 224, 0x2102)
    struct.pack_into("<H", head, 88, 0x10B)
    struct.pack_into("<II", head, 88 + 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<I", head, 88 + 56, 0x2000)  # size of image
    struct.pack_into("<I", head, 88 + 92, 16)  # number of data directories
    struct.pack_into("<II", head, 88 + 96 + 8 * 2, rva, len(rsrc))  # the resource table
    section = 88 + 224
    head[section:section + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", head, section + 8, len(rsrc), rva, len(rsrc), raw)
    return bytes(head) + rsrc


def main():
    root = sys.argv[1]
    palette2 = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    palette16 = b"".join(bytes([i * 16, i * 8, i * 4, 0]) for i in range(16))
    palette256 = b"".join(bytes([i, 255 - i, i // 2, 0]) for i in range(256))
    seeds = {
        "bmp_reader_fuzz": {
            "rgb24": bmp(3, 2, 24, 0, b"", bytes(range(24))),
            "topdown32": bmp(2, -2, 32, 3, struct.pack("<III", 0xFF0000, 0xFF00, 0xFF), bytes(range(16))),
            "bits565": bmp(3, 2, 16, 3, struct.pack("<III", 0xF800, 0x7E0, 0x1F), bytes(range(16))),
            "bits555v5": bmp(3, 1, 16, 3, b"", bytes(8), header_size=124)[:54] +
                         struct.pack("<III", 0x7C00, 0x3E0, 0x1F) + bytes(124 - 52) + bytes(8),
            "mono": bmp(9, 2, 1, 0, palette2, bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0])),
            "nibbles": bmp(5, 1, 4, 0, palette16, bytes([0x12, 0x34, 0x50, 0])),
            "rle8": bmp(6, 3, 8, 1, palette256, bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1])),
            "rle4": bmp(7, 2, 4, 2, palette16, bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 3, 0xAB, 0, 1])),
        },
        "ico_file_fuzz": {
            "two_images": ico([(2, 2, 32, dib(2, 2, 32, b"", bytes(range(16)), bytes(8))),
                               (4, 4, 4, dib(4, 4, 4, palette16, bytes([0x12, 0x34, 0, 0]) * 4, bytes([0x60, 0, 0, 0]) * 4))]),
            "png_entry": ico([(3, 2, 32, png(3, 2))]),
            "cursor": ico([(2, 2, 1, dib(2, 2, 1, palette2, bytes([0x40, 0, 0, 0]) * 2, bytes([0x80, 0, 0, 0]) * 2))],
                          kind=2),
        },
        "pe_resources_fuzz": {
            "icon_group": pe_with_icon(dib(2, 2, 32, b"", bytes(range(16)), bytes(8))),
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


main()
