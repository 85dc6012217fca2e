#!/usr/bin/env python3
"""Zip files read and made by Python's zipfile, for the archive tests.

  zip_reference.py info ZIP
      one line per entry: the name's UTF-8 bytes in hex, compress_type,
      flag_bits, create_version, extract_version, create_system,
      external_attr, the six fields of date_time and the MD5 of the data
  zip_reference.py names ZIP
      the entry names, sorted, one a line (UTF-8)
  zip_reference.py check ZIP BASE
      the entry names in archive order, one a line (UTF-8), after checking
      each entry against the file BASE/name: no backslash in the name, CRC,
      size and data equal, date_time within 2 s of the file's local mtime;
      each mismatch is a line starting with "MISMATCH"
  zip_reference.py make KIND OUT [FOLDER]
      deflated  FOLDER's files (names relative to it), deflated
      method9   FOLDER's files stored, the method fields patched to 9 (Deflate64)
      zip64     65536 empty entries (ZIP64 end records)
      slip      entries "ok.txt" and "../evil.txt", "/abs.txt", "C:/drive.txt",
                "back\\slash.txt", "nul\\0name.txt" in one archive each:
                OUT is a prefix, the files are OUT0.zip .. OUT4.zip
      overlap   two entries whose central offsets point at the same data
      overlapextra  two stored entries; the first one's local extra field
                reaches over the second's header, so that its data is the
                second's (its CRC and sizes made to match)
      declared  three entries each declaring 0xFFFFFFF0 bytes
      outgrow   an entry declaring 10 bytes whose data inflates to 1 MB
      badlocal  entries "one.txt" and "two.txt", the local header signature of
                the last one broken
      hostile   OUT is a folder, which gets one archive of each kind below,
                each (but the last two) with a sound entry "ok.txt" first:
                sound.zip      "ok.txt" and "sub/deep.txt", nothing wrong
                bomb.zip       "bomb.bin": 1 MiB deflated, both sizes forged to 1 KiB
                truncated.zip  "f0.txt" (stored, 200000 bytes) then "f1.txt",
                               cut in the middle of f0's data
                badcrc.zip     "sub/bad.txt" whose CRC is wrong in both headers
                symlink.zip    "sub/link", a Unix symbolic link to ".."
                escape.zip     "../evil.txt"
                absolute.zip   "/abs.txt"
                duplicate.zip  "dup.txt" twice, other data each time
                dirname.zip    "d/inner.txt", then a file entry "d"
                existing.zip   a file entry "olddir" (a folder in the destination)
                longname.zip   a name of 300 bytes (more than a file name may hold)
"""
import hashlib
import os
import random
import struct
import sys
import time
import warnings
import zipfile
import zlib


def info(path):
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            data = z.read(i)
            print(i.filename.encode().hex() or '-', i.compress_type, i.flag_bits, i.create_version,
                  i.extract_version, i.create_system, i.external_attr, *i.date_time, hashlib.md5(data).hexdigest())


def files_of(folder):
    for root, _, names in os.walk(folder):
        for n in sorted(names):
            full = os.path.join(root, n)
            yield full, os.path.relpath(full, folder)


def patch_method(path, method):
    b = bytearray(open(path, 'rb').read())
    pos = 0
    while True:
        pos = b.find(b'PK\x03\x04', pos)
        if pos < 0:
            break
        struct.pack_into('<H', b, pos + 8, method)
        pos += 4
    pos = 0
    while True:
        pos = b.find(b'PK\x01\x02', pos)
        if pos < 0:
            break
        struct.pack_into('<H', b, pos + 10, method)
        pos += 4
    open(path, 'wb').write(b)


def central_headers(b):
    pos, out = 0, []
    while True:
        pos = b.find(b'PK\x01\x02', pos)
        if pos < 0:
            return out
        out.append(pos)
        pos += 4


def renamed(path, placeholder, name):
    # zipfile cleans names it is given: put the hostile one in by hand.
    b = open(path, 'rb').read()
    open(path, 'wb').write(b.replace(placeholder.encode(), name.encode()))


def hostile(out):
    os.makedirs(out, exist_ok=True)
    ok = ('ok.txt', b'fine')

    def archive(name, entries, method=zipfile.ZIP_DEFLATED):
        path = os.path.join(out, name)
        with zipfile.ZipFile(path, 'w', method) as z:
            for entry, data in entries:
                z.writestr(entry, data)
        return path

    archive('sound.zip', [ok, ('sub/deep.txt', b'deep data ' * 100)])
    b = bytearray(open(archive('bomb.zip', [ok, ('bomb.bin', bytes(1 << 20))]), 'rb').read())
    bomb = b.rfind(b'PK\x03\x04')
    struct.pack_into('<I', b, bomb + 22, 1024)
    struct.pack_into('<I', b, central_headers(b)[1] + 24, 1024)
    open(os.path.join(out, 'bomb.zip'), 'wb').write(b)
    text = bytes(random.Random(5).choice(b'abcdefghij \n') for _ in range(200000))
    b = open(archive('truncated.zip', [ok, ('f0.txt', text), ('f1.txt', b'after')], zipfile.ZIP_STORED), 'rb').read()
    open(os.path.join(out, 'truncated.zip'), 'wb').write(b[:b.find(b'f0.txt') + 6 + 100000])
    b = bytearray(open(archive('badcrc.zip', [ok, ('sub/bad.txt', b'some data')]), 'rb').read())
    struct.pack_into('<I', b, b.rfind(b'PK\x03\x04') + 14, 0x12345678)
    struct.pack_into('<I', b, central_headers(b)[1] + 16, 0x12345678)
    open(os.path.join(out, 'badcrc.zip'), 'wb').write(b)
    with zipfile.ZipFile(os.path.join(out, 'symlink.zip'), 'w') as z:
        z.writestr(*ok)
        link = zipfile.ZipInfo('sub/link')
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, b'..')
    renamed(archive('escape.zip', [ok, ('xxxxxxxxxxx', b'evil')]), 'xxxxxxxxxxx', '../evil.txt')
    renamed(archive('absolute.zip', [ok, ('xxxxxxxx', b'evil')]), 'xxxxxxxx', '/abs.txt')
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')  # zipfile warns of the second name
        archive('duplicate.zip', [ok, ('dup.txt', b'first'), ('dup.txt', b'second')])
    archive('dirname.zip', [ok, ('d/inner.txt', b'inner'), ('d', b'a file where a folder is')])
    archive('existing.zip', [('olddir', b'a file where a folder is')])
    archive('longname.zip', [('n' * 300, b'long')])


def make(kind, out, folder=None):
    if kind == 'deflated':
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            for full, rel in files_of(folder):
                z.write(full, rel)
    elif kind == 'method9':
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
            for full, rel in files_of(folder):
                z.write(full, rel)
        patch_method(out, 9)
    elif kind == 'zip64':
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
            for i in range(65536):
                z.writestr('e%d' % i, b'')
    elif kind == 'slip':
        for i, name in enumerate(['../evil.txt', '/abs.txt', 'C:/drive.txt', 'back\\slash.txt', 'nul\0name.txt']):
            with zipfile.ZipFile('%s%d.zip' % (out, i), 'w') as z:
                z.writestr('ok.txt', b'fine')
                info = zipfile.ZipInfo('x' * len(name))
                z.writestr(info, b'evil')
            # zipfile cleans names it is given: put the hostile one in by hand.
            b = bytearray(open('%s%d.zip' % (out, i), 'rb').read())
            b = b.replace(b'x' * len(name), name.encode())
            open('%s%d.zip' % (out, i), 'wb').write(b)
    elif kind == 'overlap':
        with zipfile.ZipFile(out, 'w') as z:
            z.writestr('one.txt', b'first entry')
            z.writestr('two.txt', b'second entry')
        b = bytearray(open(out, 'rb').read())
        first, second = central_headers(b)
        struct.pack_into('<I', b, second + 42, struct.unpack_from('<I', b, first + 42)[0])
        open(out, 'wb').write(b)
    elif kind == 'overlapextra':
        with zipfile.ZipFile(out, 'w') as z:
            z.writestr('one.txt', b'a first entry, longer than the second')
            z.writestr('two.txt', b'second entry')
        b = bytearray(open(out, 'rb').read())
        first, second = central_headers(b)
        one = struct.unpack_from('<I', b, first + 42)[0]
        two = struct.unpack_from('<I', b, second + 42)[0]
        two_data = two + 30 + struct.unpack_from('<H', b, two + 26)[0] + struct.unpack_from('<H', b, two + 28)[0]
        struct.pack_into('<H', b, one + 28, two_data - (one + 30 + struct.unpack_from('<H', b, one + 26)[0]))
        for field in (16, 20, 24):  # CRC, compressed and uncompressed size
            b[first + field:first + field + 4] = b[second + field:second + field + 4]
        open(out, 'wb').write(b)
    elif kind == 'declared':
        with zipfile.ZipFile(out, 'w') as z:
            for n in ('a', 'b', 'c'):
                z.writestr(n, b'small')
        b = bytearray(open(out, 'rb').read())
        for pos in central_headers(b):
            struct.pack_into('<I', b, pos + 24, 0xFFFFFFF0)
        open(out, 'wb').write(b)
    elif kind == 'outgrow':
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('big.txt', b'A' * (1 << 20))
        b = bytearray(open(out, 'rb').read())
        for pos in central_headers(b):
            struct.pack_into('<I', b, pos + 24, 10)
        open(out, 'wb').write(b)
    elif kind == 'hostile':
        hostile(out)
    elif kind == 'badlocal':
        with zipfile.ZipFile(out, 'w') as z:
            z.writestr('one.txt', b'first entry')
            z.writestr('two.txt', b'second entry')
        b = bytearray(open(out, 'rb').read())
        b[b.rfind(b'PK\x03\x04') + 3] = 0x05
        open(out, 'wb').write(b)


def check(path, base):
    out = []
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            out.append(i.filename)
            if '\\' in i.filename:
                out.append('MISMATCH backslash ' + i.filename)
            full = os.path.join(base, i.filename)
            if not os.path.isfile(full):
                out.append('MISMATCH missing ' + i.filename)
                continue
            data = open(full, 'rb').read()
            if i.CRC != zlib.crc32(data) or i.file_size != len(data) or z.read(i) != data:
                out.append('MISMATCH data ' + i.filename)
            zipped = time.mktime(i.date_time + (0, 0, -1))
            if abs(zipped - os.stat(full).st_mtime) > 2:
                out.append('MISMATCH time ' + i.filename)
    sys.stdout.buffer.write(''.join(n + '\n' for n in out).encode())


if sys.argv[1] == 'info':
    info(sys.argv[2])
elif sys.argv[1] == 'check':
    check(sys.argv[2], sys.argv[3])
elif sys.argv[1] == 'names':
    sys.stdout.buffer.write(''.join(n + '\n' for n in sorted(zipfile.ZipFile(sys.argv[2]).namelist())).encode())
else:
    make(*sys.argv[2:])
