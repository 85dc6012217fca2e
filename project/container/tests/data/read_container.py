#!/usr/bin/env python3
"""Reads a show container as its layout describes it, with zlib and struct only.

Usage: read_container.py CONTAINER KEY OUTDIR
Checks the trailer, the structure (raw deflate, UTF-8 with BOM, CRLF), the
order of the keys of every entry section and that "$protection$" comes last
with "strucpos" equal to the structure position's low 32 bits; writes each
entry's content to OUTDIR/<n>.bin (method 1 inflated, method 2 deciphered)
and checks that a method-1 entry's stored bytes are what zlib's raw deflate
at the default level makes of that content. Prints one line per entry:
n <TAB> method <TAB> stored size <TAB> section name; then "ok".
"""
import hashlib
import os
import struct
import sys
import zlib


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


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


def parse_sections(text):
    sections = []
    for line in text.split("\r\n"):
        if line.startswith("[") and line.endswith("]"):
            sections.append((line[1:-1], []))
        elif line:
            if not sections:
                fail("key before the first section: " + line)
            name, _, value = line.partition("=")
            sections[-1][1].append((name, value))
    return sections


def main():
    path, key, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(path, "rb") as f:
        data = f.read()
    if data[-12:-8] != b".dne":
        fail("no 20-byte trailer")
    strucpos, = struct.unpack("<q", data[-20:-12])
    own, = struct.unpack("<q", data[-8:])
    if own != len(data) - 8:
        fail("own offset %d, file size %d" % (own, len(data)))
    packed = data[strucpos:len(data) - 20]
    inflater = zlib.decompressobj(-15)
    raw = inflater.decompress(packed) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        fail("structure is not one whole deflate stream")
    if packed != deflate_default(raw):
        fail("structure is not zlib's default raw deflate of its text")
    if not raw.startswith(b"\xef\xbb\xbf"):
        fail("structure has no byte-order mark")
    text = raw[3:].decode("utf-8")
    if "\n" in text.replace("\r\n", ""):
        fail("bare line feed in the structure")
    sections = parse_sections(text)
    if not sections or sections[-1][0] != "$protection$":
        fail("$protection$ is not the last section")
    protection = dict(sections[-1][1])
    if [k for k, _ in sections[-1][1]][:2] != ["xylversion", "strucpos"]:
        fail("protection keys out of order")
    low = struct.unpack("<i", struct.pack("<I", strucpos & 0xFFFFFFFF))[0]
    if protection["strucpos"] != str(low):
        fail("strucpos %s for a structure at %d" % (protection["strucpos"], strucpos))
    for n, (name, keys) in enumerate(sections[:-1]):
        names = [k for k, _ in keys]
        if names not in (["_ps", "_sz"], ["_ps", "_sz", "_pm"]):
            fail("keys of [%s]: %s" % (name, names))
        values = dict(keys)
        start, size = int(values["_ps"]), int(values["_sz"])
        method = int(values.get("_pm", "0"))
        if method == 0 and "_pm" in values:
            fail("_pm written for method 0")
        stored = data[start:start + size]
        if start + size > strucpos:
            fail("entry [%s] reaches into the structure" % name)
        if method == 1:
            inflater = zlib.decompressobj(-15)
            content = inflater.decompress(stored) + inflater.flush()
            if not inflater.eof or inflater.unused_data:
                fail("entry [%s] is not one whole deflate stream" % name)
            if stored != deflate_default(content):
                fail("entry [%s] is not zlib's default raw deflate" % name)
        elif method == 2:
            content = keystream_apply(stored, key)
        else:
            content = stored
        with open(os.path.join(outdir, "%d.bin" % n), "wb") as f:
            f.write(content)
        print("%d\t%d\t%d\t%s" % (n, method, size, name))
    print("ok")


main()
