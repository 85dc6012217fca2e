#!/usr/bin/python3
# Reads and writes the music-times file with nothing but struct, as a second
# implementation of its layout.
#   music_times_file.py read FILE   prints one line per entry:
#                                   <name hex> <duration> <stamp hex> <last use hex>
#                                   (texts as UTF-16LE in hex, "-" when empty)
#   music_times_file.py write FILE  writes the entries of such lines from stdin
import struct
import sys


def read_text(data, pos):
    (count,) = struct.unpack_from("<I", data, pos)
    pos += 4
    raw = data[pos:pos + 2 * count]
    if len(raw) != 2 * count:
        raise ValueError("short string")
    return raw.decode("utf-16-le", "surrogatepass"), pos + 2 * count


def text_bytes(text):
    raw = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<I", len(raw) // 2) + raw


def hex_text(text):
    return text.encode("utf-16-le", "surrogatepass").hex() or "-"


def text_of_hex(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-16-le", "surrogatepass")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "read":
        data = open(path, "rb").read()
        signature, pos = read_text(data, 0)
        version, pos = read_text(data, pos)
        assert signature == "XYLMUSICTIMESCACHE" and version == "1", (signature, version)
        while pos < len(data):
            name, pos = read_text(data, pos)
            (duration,) = struct.unpack_from("<I", data, pos)
            stamp, pos = read_text(data, pos + 4)
            last, pos = read_text(data, pos)
            print(hex_text(name), duration, hex_text(stamp), hex_text(last))
    else:
        out = text_bytes("XYLMUSICTIMESCACHE") + text_bytes("1")
        for line in sys.stdin:
            name, duration, stamp, last = line.split()
            out += text_bytes(text_of_hex(name)) + struct.pack("<I", int(duration))
            out += text_bytes(text_of_hex(stamp)) + text_bytes(text_of_hex(last))
        open(path, "wb").write(out)


main()
