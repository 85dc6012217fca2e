#!/usr/bin/python3
"""The slide timing table of a project, read from its INI text on its own.

Prints one line per slide: start, next start, incoming and outgoing
transition length (integers, ms), then the show length.
Arguments: the project file.
"""
import sys


def read_project(path):
    sections = {}
    current = None
    stack = []
    with open(path, encoding="utf-8-sig") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = {"keys": {}, "objects": {}}
                sections[line[1:-1].lower()] = current
                stack = [current]
                continue
            if line.startswith("object "):
                name = line[len("object "):].split(":")[0].lower()
                block = {"keys": {}, "objects": {}}
                stack[-1]["objects"][name] = block
                stack.append(block)
                continue
            if line == "end":
                stack.pop()
                continue
            key, _, value = line.partition("=")
            stack[-1]["keys"][key.strip().lower()] = value
    return sections


def to_int(text, default=0):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


def main():
    p = read_project(sys.argv[1])
    main_s = p.get("main", {"keys": {}, "objects": {}})
    times = p.get("times", {"keys": {}, "objects": {}})["keys"]
    repeat = main_s["keys"].get("opt_repeat", "repeat").lower()
    repeats = repeat not in ("close", "stop")
    store = main_s["objects"].get("theeffect", {"keys": {}, "objects": {}})
    default_time = to_int(store["keys"].get("time"), 0)
    any_checked = any(o["keys"].get("checked") == "1" for o in store["objects"].values())
    n = to_int(times.get("opt_slidescount"), 0)

    def duration(i):
        if not repeats and i >= n:
            return 0
        s = p.get("slide%d" % (i % n + 1))
        if s is None:
            return 0
        entry = s["objects"].get("theeffect")
        ref = entry["keys"].get("ref", "default").lower() if entry else "default"
        own = entry["keys"].get("time") if entry else None
        if ref == "quick":
            return 0
        if ref == "default":
            return default_time if any_checked else 0
        if ref == "defowntime":
            return (to_int(own, 0) if own is not None else default_time) if any_checked else 0
        return to_int(own, 0)

    previous = 0
    length = 0
    for i in range(n):
        nxt = max(to_int(times.get("opt_synchpos%d" % (i + 1)), 0), previous)
        effect = min(duration(i), nxt - previous)
        print(previous, nxt, effect, duration(i + 1))
        length = nxt
        previous = nxt
    print(length)


main()
