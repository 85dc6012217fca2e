#!/usr/bin/env python3
"""Lists the entries of a show executable's container, or changes one byte of one entry.

Usage: standalone_entry.py list SHOW
       standalone_entry.py flip SHOW NAME
list prints one line per entry: method <TAB> stored size <TAB> kind <TAB> name (the name as
the container's directory spells it; kind "elf" for a stored or deflated entry whose content
is an ELF file, a program or a library, else "-"). flip changes the byte in the middle of the content of
the entry NAME (exclusive or 0x5A) and leaves the container whole otherwise: a reader opens it
and finds the entry of the same size with that one byte changed, so only a check of the
content itself can tell. A stored (method 0) or enciphered (method 2, a keystream cipher: the
same byte of the content changes) entry changes in place; a deflated one (method 1) is inflated, changed, deflated again
and stored after the last entry, its directory section and the directory's position rewritten.
Only zlib and struct: the layout as the container's reader documents it (20-byte trailer, the
directory raw-deflated UTF-8 with BOM and CRLF, "$protection$" last).
"""
import struct
import sys
import zlib


def fail(text):
    print("standalone_entry: " + text, file=sys.stderr)
    sys.exit(1)


def deflate_default(data):
    packer = zlib.compressobj(-1, zlib.DEFLATED, -15, 8)
    return packer.compress(data) + packer.flush()


def inflate(data, what):
    inflater = zlib.decompressobj(-15)
    out = inflater.decompress(data) + inflater.flush()
    if not inflater.eof:
        fail(what + " is not one whole deflate stream")
    return out


def unescape(name):
    out, i = [], 0
    while i < len(name):
        if name[i] == "#" and i + 2 < len(name) and all(c in "0123456789ABCDEF" for c in name[i + 1:i + 3]):
            out.append(chr(int(name[i + 1:i + 3], 16)))
            i += 3
            continue
        out.append({"<": "[", ">": "]"}.get(name[i], name[i]))
        i += 1
    return "".join(out)


class Container:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        data = self.data
        if len(data) < 20 or data[-12:-8] != b".dne":
            fail(path + " has no container trailer of 20 bytes")
        self.strucpos, = struct.unpack("<q", data[-20:-12])
        own, = struct.unpack("<q", data[-8:])
        if own != len(data) - 8:
            fail("bytes were put in front of the container (own offset %d of %d): not handled" % (own, len(data)))
        raw = inflate(bytes(data[self.strucpos:len(data) - 20]), "the directory")
        if not raw.startswith(b"\xef\xbb\xbf"):
            fail("the directory has no byte-order mark")
        self.lines = raw[3:].decode("utf-8").split("\r\n")

    def entries(self):
        """(name, method, position, size, first line index of its section) per entry."""
        found, name, start, keys = [], None, 0, {}

        def close():
            if name is not None and "_ps" in keys and "_sz" in keys:
                found.append((name, int(keys.get("_pm", "0")), int(keys["_ps"]), int(keys["_sz"]), start))

        for i, line in enumerate(self.lines):
            if line.startswith("[") and line.endswith("]"):
                close()
                name, start, keys = line[1:-1], i, {}
            elif name is not None and "=" in line:
                key, _, value = line.partition("=")
                keys[key] = value
        close()
        return found

    def is_elf(self, method, position, size):
        stored = bytes(self.data[position:position + min(size, 65536)])
        if method == 1:
            stored = zlib.decompressobj(-15).decompress(stored, 4)
        elif method != 0:
            return False
        return stored[:4] == b"\x7fELF"

    def find(self, wanted):
        for entry in self.entries():
            if wanted in (entry[0], unescape(entry[0])):
                return entry
        fail("no entry " + wanted)

    def set_key(self, first_line, key, value):
        i = first_line + 1
        while i < len(self.lines) and not self.lines[i].startswith("["):
            if self.lines[i].startswith(key + "="):
                self.lines[i] = key + "=" + value
                return
            i += 1
        fail("no key %s in section %s" % (key, self.lines[first_line]))

    def rewrite_tail(self, new_entry_bytes):
        """Puts new_entry_bytes where the directory was, then the directory and the trailer."""
        position = self.strucpos
        self.strucpos = position + len(new_entry_bytes)
        for i, line in enumerate(self.lines):
            if line == "[$protection$]":
                low = struct.unpack("<i", struct.pack("<I", self.strucpos & 0xFFFFFFFF))[0]
                self.set_key(i, "strucpos", str(low))
        directory = deflate_default(b"\xef\xbb\xbf" + "\r\n".join(self.lines).encode("utf-8"))
        tail = struct.pack("<q", self.strucpos) + b".dne"
        body = bytes(self.data[:position]) + new_entry_bytes + directory + tail
        self.data = bytearray(body + struct.pack("<q", len(body)))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("list", "flip") or len(sys.argv) != (4 if sys.argv[1] == "flip" else 3):
        print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
        sys.exit(2)
    path = sys.argv[2]
    box = Container(path)
    if sys.argv[1] == "list":
        for name, method, position, size, _ in box.entries():
            kind = "elf" if box.is_elf(method, position, size) else "-"
            print("%d\t%d\t%s\t%s" % (method, size, kind, name))
        return
    name, method, position, size, first_line = box.find(sys.argv[3])
    if method in (0, 2):
        if size == 0:
            fail("entry %s is empty" % name)
        box.data[position + size // 2] ^= 0x5A
    elif method == 1:
        content = bytearray(inflate(bytes(box.data[position:position + size]), "entry " + name))
        if not content:
            fail("entry %s is empty" % name)
        content[len(content) // 2] ^= 0x5A
        packed = deflate_default(bytes(content))
        # Stored where the directory begins now; the directory moves behind it.
        box.set_key(first_line, "_ps", str(box.strucpos))
        box.set_key(first_line, "_sz", str(len(packed)))
        box.rewrite_tail(packed)
    else:
        fail("entry %s has method %d, which this script does not change" % (name, method))
    with open(path, "r+b") as f:
        f.write(box.data)
        f.truncate()
    print("changed one byte of %s (method %d)" % (name, method))


main()
