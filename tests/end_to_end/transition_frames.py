#!/usr/bin/python3
"""transition_frames.py WIDTH HEIGHT RULE BEFORE MIDDLE AFTER: whether a frame taken in the middle
of a transition lies between the still frames of the slide it leaves and the slide it enters.

BEFORE, MIDDLE and AFTER are raw 8-bit RGB frames of WIDTH x HEIGHT (ffmpeg's rgb24 rawvideo); an
empty BEFORE stands for a black frame (the blank before the first slide). RULE is how the
transition builds its frames:
    dissolve  every pixel a mix of the two: MIDDLE = BEFORE + a (AFTER - BEFORE) for one a well
              inside 0..1, and each pixel that differs between the stills lies between them
    push      the leaving slide moves out as the entering one moves in, both shifted by the same
              amount in one of the four directions, well inside the frame
    slide     one slide moves over the other, which stays in place (either way, any direction)
    wipe      every pixel from one still or the other, unmoved, each a good part of the frame
In every rule the middle frame is neither still. Only pixels where the stills differ count
(elsewhere any transition looks alike); a few stray pixels are allowed for what moves on a slide
(a video, an animated picture, a slow pan). Prints the measures; exit 0 when the rule holds, 1 with
the reason on stderr, 2 on wrong use.
"""
import sys

import numpy as np

# Channel difference (0..255) above which two pixels count as different.
DIFFERENT = 48
# Within this a pixel matches (H.264 at quality 80 in 4:2:0 against its source).
CLOSE = 24
# Share of the differing pixels a rule must explain.
EXPLAINED = 0.85
# Share of the differing pixels one mix must explain: less, as a slide that pans and zooms (the
# sample's last one) moves under the dissolve, and a still after it is never quite the slide mixed.
MIXED = 0.75


def read(path, width, height):
    if not path:
        return np.zeros((height, width, 3), np.float32)
    data = np.fromfile(path, np.uint8)
    if data.size != width * height * 3:
        raise ValueError(f"{path}: {data.size} bytes, not a {width} x {height} RGB frame")
    return data.reshape(height, width, 3).astype(np.float32)


def far(x, y):
    """Per pixel: the largest channel difference."""
    return np.abs(x - y).max(axis=2)


def shifted(before, after, direction, s, mode):
    """The frame of a moving transition at offset s: "push" moves both, "cover" moves the
    entering slide over the leaving one, "uncover" moves the leaving one off the entering one."""
    a, b = before, after
    if direction in ("up", "down"):
        a, b = a.transpose(1, 0, 2), b.transpose(1, 0, 2)
    n = a.shape[1]
    if direction in ("right", "down"):
        a, b = a[:, ::-1], b[:, ::-1]
    out = (a if mode == "cover" else b).copy()
    if mode != "cover":
        out[:, : n - s] = a[:, s:]
    if mode != "uncover":
        out[:, n - s :] = b[:, :s]
    if direction in ("right", "down"):
        out = out[:, ::-1]
    if direction in ("up", "down"):
        out = out.transpose(1, 0, 2)
    return out


def best_shift(before, middle, after, modes):
    """The direction, mode and offset (a share of the frame's side) whose frame matches middle
    best on half-size frames, with the share of the differing pixels it matches."""
    half = lambda f: f[: f.shape[0] // 2 * 2, : f.shape[1] // 2 * 2].reshape(
        f.shape[0] // 2, 2, f.shape[1] // 2, 2, 3).mean(axis=(1, 3))
    a, m, b = half(before), half(middle), half(after)
    differing = far(a, b) > DIFFERENT
    best = (-1.0, None, None, 0.0)
    for mode in modes:
        for direction in ("left", "right", "up", "down"):
            n = a.shape[1] if direction in ("left", "right") else a.shape[0]
            for s in range(1, n):
                c = shifted(a, b, direction, s, mode)
                matched = float((far(m, c)[differing] <= CLOSE).mean())
                if matched > best[0]:
                    best = (matched, direction, mode, s / n)
    return best


def check(rule, before, middle, after):
    differing = far(before, after) > DIFFERENT
    if differing.mean() < 0.2:
        return f"the stills differ in only {differing.mean():.0%} of the frame"
    near_before = far(middle, before)[differing] <= CLOSE
    near_after = far(middle, after)[differing] <= CLOSE
    print(f"  {rule}: of the differing pixels {near_before.mean():.0%} as before, {near_after.mean():.0%} as after")
    for name, near in (("leaving", near_before), ("entering", near_after)):
        if near.mean() > 0.9:
            return f"the middle frame is the {name} slide's still frame"
    if rule == "dissolve":
        d = (after - before)[differing]
        a = float(((middle - before)[differing] * d).sum() / (d * d).sum())
        mixed = np.abs(middle - (before + a * (after - before))).max(axis=2)[differing] <= CLOSE
        # Between, on each pixel's channel of largest change: neither end.
        channel = np.abs(d).argmax(axis=1)
        rows = np.arange(d.shape[0])
        share = ((middle - before)[differing][rows, channel] / d[rows, channel])
        between = (share > 0.1) & (share < 0.9)
        print(f"  mix {a:.2f}: {mixed.mean():.1%} of the pixels mixed so, {between.mean():.1%} between")
        if not 0.2 <= a <= 0.8:
            return f"the mix is {a:.2f}, not well inside the transition"
        if mixed.mean() < MIXED or between.mean() < EXPLAINED:
            return "the pixels are not one mix of the two stills"
        return None
    if rule in ("push", "slide"):
        matched, direction, mode, offset = best_shift(
            before, middle, after, ("push",) if rule == "push" else ("cover", "uncover"))
        print(f"  best: {mode} {direction} by {offset:.0%} of the frame, {matched:.1%} of the pixels matched")
        if matched < EXPLAINED:
            return "no shift of the two stills makes the middle frame"
        if not 0.15 <= offset <= 0.85:
            return f"the shift is {offset:.0%}, not well inside the transition"
        return None
    if rule == "wipe":
        either = near_before | near_after
        print(f"  {either.mean():.1%} of the pixels from one still or the other")
        if either.mean() < EXPLAINED:
            return "the middle frame is not made of the two stills"
        if min(near_before.mean(), near_after.mean()) < 0.1:
            return "one still makes almost all of the middle frame"
        return None
    raise ValueError(f"unknown rule {rule}")


def main(argv):
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    width, height, rule = int(argv[1]), int(argv[2]), argv[3]
    try:
        frames = [read(p, width, height) for p in argv[4:7]]
        failure = check(rule, *frames)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    if failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
