#!/usr/bin/python3
"""gif_frames.py W H RECT MODE FRAMES: the animated GIF of the sample show in a run of frames.

FRAMES is a file of raw 8-bit RGB frames of W x H, one after the other; RECT is the GIF's
rectangle on them as LEFT,TOP,RIGHT,BOTTOM (pixels). The GIF has four frames, plain red, orange,
yellow and lime round a black circle in the middle. Every frame must show one of them whole:
points all round the rectangle, clear of the circle, are one of those colours and the same one
(its frames atlas would show the four side by side). Then by MODE:
  sequence  frames 40 ms apart (an export at 25 fps): the colours follow the GIF's order, each
            held no longer than its 100 ms (three frames), and all four come
  changes   screenshots taken apart in time (the played show): at least two colours come
            (screens at the end that show no GIF frame came after the slide and are left out)
Prints what it saw; exits 1 when a check fails, 2 on bad arguments.
"""
import sys

import numpy as np

COLOURS = {"red": (255, 0, 0), "orange": (255, 165, 0), "yellow": (255, 255, 0), "lime": (0, 255, 0)}
ORDER = list(COLOURS)
# H.264 in 4:2:0 moves a plain colour by a few levels; the four are far further apart.
TOLERANCE = 40


def points(left, top, right, bottom):
    """Points near the rectangle's sides and corners, 8 pixels in, away from the central circle."""
    inset = 8
    xs = np.linspace(left + inset, right - inset, 5).round().astype(int)
    ys = (top + inset, bottom - inset)
    edge = [(x, y) for y in ys for x in xs]
    middle = (top + bottom) // 2
    return edge + [(left + inset, middle), (right - inset, middle)]


def colour_of(pixel):
    for name, rgb in COLOURS.items():
        if np.abs(pixel.astype(int) - rgb).max() <= TOLERANCE:
            return name
    return None


def main(argv):
    if len(argv) != 6 or argv[4] not in ("sequence", "changes"):
        print(__doc__, file=sys.stderr)
        return 2
    w, h = int(argv[1]), int(argv[2])
    left, top, right, bottom = (int(v) for v in argv[3].split(","))
    mode = argv[4]
    data = np.fromfile(argv[5], dtype=np.uint8)
    if data.size == 0 or data.size % (w * h * 3):
        print("FAIL: %d bytes are no whole frames of %d x %d" % (data.size, w, h))
        return 1
    frames = data.reshape(-1, h, w, 3)
    seen, bad = [], []
    for i, frame in enumerate(frames):
        names = {colour_of(frame[y, x]) for x, y in points(left, top, right, bottom)}
        if len(names) != 1 or None in names:
            bad.append((i, sorted(str(n) for n in names)))
            seen.append(None)
        else:
            seen.append(names.pop())
    print("colours: " + " ".join(n or "?" for n in seen))
    if mode == "changes":
        # The last screens of a loaded machine can come after the next slide: they show no
        # frame of the GIF and say nothing of it.
        while seen and seen[-1] is None:
            seen.pop()
        bad = [b for b in bad if b[0] < len(seen)]
        if len(seen) < 2:
            print("FAIL: fewer than two screens show the GIF")
            return 1
    if bad:
        print("FAIL: not one frame of the GIF in frames %s" % bad[:4])
        return 1
    if mode == "changes":
        if len(set(seen)) < 2:
            print("FAIL: the GIF did not change: always %s" % seen[0])
            return 1
        return 0
    runs = []
    for name in seen:
        if runs and runs[-1][0] == name:
            runs[-1][1] += 1
        else:
            runs.append([name, 1])
    # The first and last runs may be cut by the frames' window.
    long_runs = [r for r in runs[1:-1] if r[1] > 3]
    steps = [(a[0], b[0]) for a, b in zip(runs, runs[1:])]
    wrong = [s for s in steps if ORDER[(ORDER.index(s[0]) + 1) % len(ORDER)] != s[1]]
    if long_runs or wrong or len(set(seen)) != len(ORDER):
        print("FAIL: held too long %s, out of order %s, colours %s" % (long_runs, wrong[:3], sorted(set(seen))))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
