#!/usr/bin/env python3
"""Derives the file a project saves from the project's text, by the rules
of loading and saving written out again here, independently of the
program: the header names the running version, "Main"/"ProjectFilePath"
becomes the path saved to, keys beginning with "$" and "undoid" keys are
dropped at every depth, "RecoveryData" is dropped, and "Times" is
regenerated from the slide durations as the last section (a sync position
below its predecessor counts as the predecessor). Output: UTF-8 with a
byte-order mark, CRLF line ends, two spaces of indent per block level.
Usage: saved_project_golden.py INPUT SAVED_PATH OUTPUT"""
import sys

HEADER = {
    "filetype": "Project file of Xylomar",
    "creationtool": "Xylomar 1.0",
    "xylversion": "1.0 ",
    "globalversion": "1",
    "minorversion": "33",
    "type": "save",
    "pathtobuttons": "",
}


def parse(text):
    """(section name or None, depth, stripped line) for every line."""
    section, depth, out = None, 0, []
    for raw in text.split("\n"):
        line = raw.rstrip("\r").lstrip(" \t")
        if line.startswith("[") and line.endswith("]") and depth == 0:
            section = line[1:-1]
            out.append((section, -1, line))
            continue
        if line.lower() == "end":
            depth -= 1
            out.append((section, depth, line))
            continue
        out.append((section, depth, line))
        if line.lower().startswith("object "):
            depth += 1
    return out


def key_of(line):
    return line.split("=", 1)[0] if "=" in line and not line.lower().startswith("object ") else None


def times_of(lines):
    values = {}
    for section, _, line in lines:
        if section is not None and section.lower() == "times":
            k = key_of(line)
            if k is not None:
                values[k.lower()] = line.split("=", 1)[1]
    count = int(values.get("opt_slidescount", "0"))
    slides = sum(1 for s, d, l in lines if d == -1 and s.lower().startswith("slide") and s[5:].isdigit())
    durations, previous = [], 0
    for k in range(1, min(count, slides) + 1):
        try:
            position = int(values.get("opt_synchpos%d" % k, "0"))
        except ValueError:
            position = 0
        position = max(position, previous)
        durations.append(position - previous)
        previous = position
    durations += [0] * (count - len(durations))
    return durations


def main():
    source, saved_path, output = sys.argv[1], sys.argv[2], sys.argv[3]
    text = open(source, encoding="utf-8-sig").read()
    lines = parse(text)
    durations = times_of(lines)
    result = []
    for section, depth, line in lines:
        if section is not None and section.lower() in ("times", "recoverydata"):
            continue
        key = key_of(line)
        if key is not None and (key.startswith("$") or key.lower() == "undoid"):
            continue
        if section == "Main" and depth == 0 and key is not None:
            if key.lower() in HEADER:
                line = key + "=" + HEADER[key.lower()]
            elif key.lower() == "projectfilepath":
                line = key + "=" + saved_path
        indent = "" if depth <= 0 or line == "" else " " * min(2 * depth, 32)
        result.append(indent + line)
    # The text ended with a line break: the parser's last, empty line is no item.
    if result and result[-1] == "" and text.endswith("\n"):
        result.pop()
    result.append("[Times]")
    position = 0
    for k, d in enumerate(durations, 1):
        position += d
        result.append("opt_synchpos%d=%d" % (k, position))
    result.append("opt_slidescount=%d" % len(durations))
    with open(output, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "".join(l + "\r\n" for l in result).encode("utf-8"))


main()
