#!/usr/bin/env python3
"""frame_words.py TSV HEIGHT CHECK...: whether tesseract read the phrases a frame should show.

TSV is tesseract's "tsv" output of a frame HEIGHT pixels high (as read, after any upscaling).
Each CHECK is one of
    PHRASE@top      every word of PHRASE read, the words' middle in the upper half of the frame
    PHRASE@bottom   the same in the lower half
    !PHRASE         no word of PHRASE read anywhere
Words compare case-insensitively on their letters and digits, a read word matching a wanted one
when their edit distance is at most a third of the longer one's length (OCR noise: a letter
misread or lost in three). Prints what was read; exit 0 when every check holds, 1 with the
failed checks on stderr, 2 on wrong use.
"""
import csv
import re
import sys


def letters(word):
    return re.sub(r"[\W_]+", "", word.casefold())


def distance(a, b):
    """Levenshtein distance of a and b."""
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[len(b)]


def matches(read, wanted):
    return bool(read) and distance(read, wanted) * 3 <= max(len(read), len(wanted))


def read_words(path):
    """The read words as (letters, middle y), tesseract's empty and layout rows left out."""
    words = []
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE):
            text = letters(row.get("text") or "")
            if row.get("level") == "5" and text:
                words.append((text, int(row["top"]) + int(row["height"]) / 2))
    return words


def check(words, spec, height):
    """None when spec holds, else why not."""
    if spec.startswith("!"):
        wanted = [letters(w) for w in spec[1:].split()]
        seen = sorted({r for r, _ in words for w in wanted if matches(r, w)})
        return f"'{spec[1:]}' should not show, read: {' '.join(seen)}" if seen else None
    phrase, sep, half = spec.rpartition("@")
    if not sep or half not in ("top", "bottom"):
        raise ValueError(spec)
    for wanted in (letters(w) for w in phrase.split()):
        hits = [y for r, y in words if matches(r, wanted)]
        if not hits:
            return f"'{phrase}': no word like '{wanted}' read"
        if not any((y < height / 2) == (half == "top") for y in hits):
            return f"'{phrase}': '{wanted}' read, but not in the {half} half (middle at {hits[0]:.0f} of {height})"
    return None


def main(argv):
    if len(argv) < 3:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    try:
        height = int(argv[1])
        words = read_words(argv[0])
        print("read: " + " ".join(w for w, _ in words))
        failed = [why for why in (check(words, spec, height) for spec in argv[2:]) if why]
    except (OSError, ValueError, KeyError) as e:
        print(f"frame_words.py: {e}", file=sys.stderr)
        return 2
    for why in failed:
        print(why, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
