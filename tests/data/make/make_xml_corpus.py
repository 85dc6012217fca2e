#!/usr/bin/env python3
"""Writes a corpus of XML files made with ElementTree, each with the dump of
what ElementTree itself reads back from it.

usage: make_xml_corpus.py OUTDIR [COUNT] [SEED]
       make_xml_corpus.py --dump FILE...   (prints the dump of each file)
       make_xml_corpus.py --compare DIR COUNT PREFIX
           (exit 1 unless each DIR/PREFIX_<i>.xml reads as x_<i>.expect says)

For every i: OUTDIR/x_<i>.xml and OUTDIR/x_<i>.expect. The files mix UTF-8
(with and without a byte-order mark or declaration), US-ASCII with character
references (astral characters included), UTF-16 LE and BE with their marks,
entity references, CDATA sections, comments and processing instructions.

Dump format, one item per line, strings as hex of their UTF-8 bytes:
  E <tag>            start of an element
  A <name> <value>   one attribute, in document order
  T <text>           the element's text before its first child (when not empty)
  /                  end of the element
  L <tail>           text after the element (when not empty; not for the root)
"""
import random
import sys
import xml.etree.ElementTree as ET

NAME_START = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"
NAME_MORE = NAME_START + "0123456789-."
# The analyzer wants a tag's first character below 256; later ones may be anything.
WIDE_NAMES = ["\u00e9l\u00e9ment", "n\u540d\u524d", "d\u0434\u043e\u043c", "z\u00fcge"]
TEXT_CHARS = ("abcdefghij KLMNOP 0123456789 &<>\"'\t\n=;#/?!-[]"
              "\u00e9\u00df\u4e2d\u6587\u0416\u20ac\U0001F600\U0001D11E")
ASCII_TEXT = "abcdefghij KLMNOP 0123456789 &<>\"'\t\n=;#/?!"


def rand_name(r, ascii_only):
    if not ascii_only and r.random() < 0.15:
        return r.choice(WIDE_NAMES)
    return r.choice(NAME_START) + "".join(r.choice(NAME_MORE) for _ in range(r.randint(0, 8)))


def rand_text(r, chars, n):
    return "".join(r.choice(chars) for _ in range(r.randint(0, n)))


def build(r, depth, markers, ascii_names):
    # Names cannot be written as character references, so US-ASCII files keep to ASCII names.
    e = ET.Element(rand_name(r, ascii_names) if depth else "doc")
    for _ in range(r.randint(0, 4)):
        e.set(rand_name(r, ascii_names), rand_text(r, TEXT_CHARS, 12))
    if r.random() < 0.7:
        e.text = rand_text(r, TEXT_CHARS, 20)
    if r.random() < 0.3:
        m = "@@M%d@@" % len(markers)
        markers.append(m)
        e.text = (e.text or "") + m
    if depth < 5:
        for _ in range(r.randint(0, 4 if depth < 3 else 2)):
            c = build(r, depth + 1, markers, ascii_names)
            if r.random() < 0.6:
                c.tail = rand_text(r, TEXT_CHARS, 10)
            e.append(c)
    return e


def fill_markers(r, s, markers, ascii_only):
    chars = ASCII_TEXT if ascii_only else TEXT_CHARS
    for m in markers:
        kind = r.random()
        if kind < 0.45:
            body = rand_text(r, chars, 15).replace("]]>", "]] >")
            s = s.replace(m, "<![CDATA[" + body + "]]>")
        elif kind < 0.85:
            body = rand_text(r, chars.replace("-", ""), 15)
            s = s.replace(m, "<!--" + body + "-->")
        else:
            s = s.replace(m, "<?pi " + rand_text(r, "abc xyz", 8) + "?>")
    return s


def dump(root):
    out = []

    def h(s):
        return s.encode("utf-8").hex()

    def walk(e, is_root):
        out.append("E " + h(e.tag))
        for k, v in e.attrib.items():
            out.append("A %s %s" % (h(k), h(v)))
        if e.text:
            out.append("T " + h(e.text))
        for c in e:
            walk(c, False)
        out.append("/")
        if e.tail and not is_root:
            out.append("L " + h(e.tail))

    walk(root, True)
    return "\n".join(out) + "\n"


def make(r, i):
    markers = []
    style = i % 6
    root = build(r, 0, markers, style == 3)
    if style == 3:  # US-ASCII: everything outside ASCII as character references
        s = ET.tostring(root, encoding="us-ascii").decode("ascii")
        if s.startswith("<?xml"):
            s = s[s.index("?>") + 2:].lstrip("\n")
        s = fill_markers(r, s, markers, True)
        data = ("<?xml version='1.0' encoding='us-ascii'?>\n" + s).encode("ascii")
    else:
        s = ET.tostring(root, encoding="unicode")
        s = fill_markers(r, s, markers, False)
        if style == 0:
            data = s.encode("utf-8")
        elif style == 1:
            data = ("<?xml version='1.0' encoding='UTF-8'?>\n" + s).encode("utf-8")
        elif style == 2:
            data = b"\xef\xbb\xbf" + s.encode("utf-8")
        elif style == 4:
            data = ("\ufeff<?xml version='1.0' encoding='UTF-16'?>\n" + s).encode("utf-16-le")
        else:
            data = ("\ufeff<?xml version='1.0' encoding='UTF-16'?>\n" + s).encode("utf-16-be")
    return data, dump(ET.fromstring(data))


def main():
    if sys.argv[1] == "--dump":
        for path in sys.argv[2:]:
            with open(path, "rb") as f:
                sys.stdout.write(dump(ET.fromstring(f.read())))
        return
    if sys.argv[1] == "--compare":
        folder, count, prefix = sys.argv[2], int(sys.argv[3]), sys.argv[4]
        for i in range(count):
            with open("%s/%s_%03d.xml" % (folder, prefix, i), "rb") as f:
                got = dump(ET.fromstring(f.read()))
            with open("%s/x_%03d.expect" % (folder, i)) as f:
                if got != f.read():
                    sys.exit("mismatch in %s_%03d.xml" % (prefix, i))
        return
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    r = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 8)
    for i in range(count):
        data, expect = make(r, i)
        with open("%s/x_%03d.xml" % (out, i), "wb") as f:
            f.write(data)
        with open("%s/x_%03d.expect" % (out, i), "w") as f:
            f.write(expect)


if __name__ == "__main__":
    main()
