#!/usr/bin/env python3
"""Reads a built show's container on its own, from the container's layout,
without the program's reader:

  show_container.py list FILE      one line per entry, in the order written:
                                   "<method> <stored size> <name as stored>"
  show_container.py filemap FILE   the [FileMap] lines of "Project.xyl"

Layout: entries back to back; the directory INI, raw deflate, at S; then S
(int64 LE), ".dne" and the own offset (int64 LE). The directory has one
section per entry ("_ps" offset, "_sz" stored size, "_pm" method, 0 when
absent) and last "$protection$" ("strucpos" = S). Exits 1 with the reason on
stderr for a file that is not such a container.
"""
import struct
import sys
import zlib


def fail(text):
    sys.stderr.write('show_container: %s\n' % text)
    sys.exit(1)


def read_directory(data):
    if data[-4:] == b'.dne':
        end, shift = len(data), 0
    elif data[-12:-8] == b'.dne':
        end = len(data) - 8
        shift = end - struct.unpack_from('<q', data, end)[0]
    else:
        fail('no trailer')
    s = struct.unpack_from('<q', data, end - 12)[0] + shift
    if not 0 <= s <= end - 12:
        fail('directory position %d outside the file' % s)
    text = zlib.decompressobj(-15).decompress(data[s:end - 12])
    if not text.startswith(b'\xef\xbb\xbf'):
        fail('directory without a byte-order mark')
    sections, current = [], None
    for line in text[3:].decode('utf-8').split('\r\n'):
        if line.startswith('[') and line.endswith(']'):
            current = (line[1:-1], {})
            sections.append(current)
        elif current is not None and '=' in line:
            key, value = line.split('=', 1)
            current[1][key] = value
    if not sections or sections[-1][0] != '$protection$':
        fail('no "$protection$" section last')
    if sections[-1][1].get('strucpos') != str(s):
        fail('"strucpos" %r is not the directory position %d' % (sections[-1][1].get('strucpos'), s))
    entries = []
    for name, keys in sections[:-1]:
        ps, sz, pm = int(keys['_ps']), int(keys['_sz']), int(keys.get('_pm', '0'))
        if ps < 0 or sz < 0 or ps + sz > s:
            fail('entry %r outside the stored entries' % name)
        entries.append((name, ps, sz, pm))
    return entries


def entry_bytes(data, entry):
    name, ps, sz, pm = entry
    stored = data[ps:ps + sz]
    if pm == 1:
        return zlib.decompressobj(-15).decompress(stored)
    if pm == 2:
        fail('entry %r is enciphered' % name)
    return stored


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('list', 'filemap'):
        fail('usage: show_container.py list|filemap FILE')
    data = open(sys.argv[2], 'rb').read()
    entries = read_directory(data)
    if sys.argv[1] == 'list':
        for name, ps, sz, pm in entries:
            print('%d %d %s' % (pm, sz, name))
        return
    project = [e for e in entries if e[0].lower() == 'project.xyl']
    if not project:
        fail('no "Project.xyl"')
    text = entry_bytes(data, project[0])
    if text.startswith(b'\xef\xbb\xbf'):
        text = text[3:]
    inside = False
    for line in text.decode('utf-8').splitlines():
        if line.startswith('['):
            inside = line.strip().lower() == '[filemap]'
        elif inside and line.strip():
            print(line)


if __name__ == '__main__':
    main()
