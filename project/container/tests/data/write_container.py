#!/usr/bin/env python3
"""Writes a show container with zlib and struct only, as its layout describes it.

Usage: write_container.py OUT KEY TRAILER VERSION NAME=METHOD=FILE...
TRAILER is 12 (structure position and ".dne") or 20 (and the own offset).
Names are escaped as the format asks: "[" -> "<", "]" -> ">", characters
below 32 -> "#" and two upper-case hex digits.
"""
import hashlib
import struct
import sys
import zlib


def keystream_apply(data, key):
    digest = hashlib.md5(key.encode("ascii")).digest()
    out = bytearray(data)
    for block in range((len(out) + 15) // 16):
        pad = hashlib.md5(digest + struct.pack("<Q", block)).digest()
        for i in range(block * 16, min(len(out), block * 16 + 16)):
            out[i] ^= pad[i & 15]
    return bytes(out)


def deflate_default(data):
    packer = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)
    return packer.compress(data) + packer.flush()


def escape(name):
    out = ""
    for i, c in enumerate(name):
        if c == "[":
            out += "<"
        elif c == "]":
            out += ">"
        elif ord(c) < 32 or (c == " " and i in (0, len(name) - 1)):
            out += "#%02X" % ord(c)
        else:
            out += c
    return out


def main():
    out, key, trailer, version = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    body = bytearray()
    lines = []
    for spec in sys.argv[5:]:
        name, method, path = spec.split("=", 2)
        name = name.encode("utf-8").decode("unicode_escape")
        method = int(method)
        with open(path, "rb") as f:
            content = f.read()
        stored = {1: deflate_default, 2: lambda d: keystream_apply(d, key)}.get(method, lambda d: d)(content)
        lines.append("[%s]" % escape(name))
        lines.append("_ps=%d" % len(body))
        lines.append("_sz=%d" % len(stored))
        if method:
            lines.append("_pm=%d" % method)
        lines.append("")
        body += stored
    strucpos = len(body)
    low = struct.unpack("<i", struct.pack("<I", strucpos & 0xFFFFFFFF))[0]
    lines += ["[$protection$]", "xylversion=" + version, "strucpos=%d" % low, ""]
    text = b"\xef\xbb\xbf" + ("\r\n".join(lines) + "\r\n").encode("utf-8")
    body += deflate_default(text)
    body += struct.pack("<q", strucpos) + b".dne"
    if trailer == 20:
        body += struct.pack("<q", len(body))
    with open(out, "wb") as f:
        f.write(body)


main()
