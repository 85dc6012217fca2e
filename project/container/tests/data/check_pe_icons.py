#!/usr/bin/env python3
"""Checks a program whose icons were replaced, with pefile.

Usage: check_pe_icons.py ORIGINAL NEW ICO
The new program holds every resource of the original but its icons and icon
groups, byte for byte under the same type, name and language; icons 1 .. N in
language 1033 with the ICO's images; one icon group "MAINICON" (1033) that
lists them; and headers that agree with its sections. Prints "ok".
"""
import struct
import sys

import pefile


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def resources(pe):
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tk = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nk = str(n.name) if n.name is not None else n.id
            for l in n.directory.entries:
                lk = str(l.name) if l.name is not None else l.id
                d = l.data.struct
                found[(tk, nk, lk)] = pe.get_data(d.OffsetToData, d.Size)
    return found


def align(v, a):
    return (v + a - 1) // a * a


def main():
    orig = pefile.PE(sys.argv[1])
    new = pefile.PE(sys.argv[2])
    with open(sys.argv[3], "rb") as f:
        ico = f.read()
    count = struct.unpack_from("<H", ico, 4)[0]
    images = []
    group = struct.pack("<HHH", 0, 1, count)
    for i in range(count):
        entry = ico[6 + 16 * i:6 + 16 * i + 16]
        size, offset = struct.unpack_from("<II", entry, 8)
        images.append(ico[offset:offset + size])
        group += entry[:8] + struct.pack("<IH", size, i + 1)

    old_res, new_res = resources(orig), resources(new)
    kept = {k: v for k, v in old_res.items() if k[0] not in (3, 14)}
    for key, data in kept.items():
        if new_res.get(key) != data:
            fail("resource %r changed or lost" % (key,))
    icons = {k: v for k, v in new_res.items() if k[0] == 3}
    if sorted(icons) != [(3, i + 1, 1033) for i in range(count)]:
        fail("icons %r" % sorted(icons))
    for i in range(count):
        if icons[(3, i + 1, 1033)] != images[i]:
            fail("icon %d differs from the ICO's image" % (i + 1))
    groups = {k: v for k, v in new_res.items() if k[0] == 14}
    if list(groups) != [(14, "MAINICON", 1033)] or groups[(14, "MAINICON", 1033)] != group:
        fail("icon groups %r" % list(groups))
    extra = set(new_res) - set(kept) - set(icons) - set(groups)
    if extra:
        fail("resources added: %r" % sorted(extra))

    opt = new.OPTIONAL_HEADER
    if new.FILE_HEADER.NumberOfSections != len(new.sections):
        fail("section count")
    end = 0
    for s in sorted(new.sections, key=lambda s: s.VirtualAddress):
        if s.VirtualAddress < end or s.VirtualAddress % opt.SectionAlignment:
            fail("section %r overlaps or is unaligned" % s.Name)
        end = s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData)
        if s.PointerToRawData + s.SizeOfRawData > len(new.__data__):
            fail("section %r beyond the file" % s.Name)
    if opt.SizeOfImage != align(end, opt.SectionAlignment):
        fail("SizeOfImage %x, sections end at %x" % (opt.SizeOfImage, end))
    rd = opt.DATA_DIRECTORY[2]
    holder = [s for s in new.sections if s.VirtualAddress == rd.VirtualAddress]
    if len(holder) != 1 or holder[0].Name.rstrip(b"\0") != b".rsrc" or holder[0].Misc_VirtualSize != rd.Size:
        fail("resource directory entry")
    if holder[0] is not max(new.sections, key=lambda s: s.VirtualAddress):
        fail("resources are not the last section")
    if opt.CheckSum and not new.verify_checksum():
        fail("checksum %x, computed %x" % (opt.CheckSum, new.generate_checksum()))
    if bool(orig.OPTIONAL_HEADER.CheckSum) != bool(opt.CheckSum):
        fail("checksum set or cleared")
    for o in orig.sections:
        if o.Name.rstrip(b"\0") == b".rsrc":
            continue
        twin = [s for s in new.sections if s.Name == o.Name and s.VirtualAddress == o.VirtualAddress]
        if len(twin) != 1 or twin[0].get_data() != o.get_data():
            fail("section %r changed" % o.Name)
    print("ok")


main()
