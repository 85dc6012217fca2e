#!/usr/bin/env python3
"""The broom's mask from its angle rule, for comparison with the filter.

Arguments: left top width height variant offset smooth progress alphas
(alphas: a file of width x height float32 mask alphas at the pixel centres,
row by row). For each pixel centre the angle from the variant's pivot
(measured from up, clockwise; directions below pi count from 2 pi for the
broom below the slide) is compared with the sweep angle A: below A the
incoming slide shows (255), at A + soft angle and beyond the outgoing (0).
Pixels within one fan step of the band are left out. Prints "ok" or the
first mismatches.
"""
import sys

import numpy as np

l, t, w, h = (float(v) for v in sys.argv[1:5])
variant = int(sys.argv[5])
o, smooth, progress = (float(v) for v in sys.argv[6:9])
alphas = np.fromfile(sys.argv[9], dtype=np.float32).reshape(int(h), int(w))

pi = np.pi
reverse = variant > 8
if reverse:
    variant -= 8
corner = np.hypot(h / 2 + o, w / 2 + o)
e = np.arctan(o / (h + o))
g = np.arctan(o / (w + o))
# pivot, distance for the soft angle, start without the soft angle, end
table = {
    1: ((l + w / 2, t - o), h / 2 + o, np.arctan(2 * o / w) + pi / 2, 3 * pi / 2 - np.arctan(2 * o / w)),
    2: ((l + w + o, t + h / 2), w / 2 + o, np.arctan(2 * o / h) + pi, 2 * pi - np.arctan(2 * o / h)),
    3: ((l + w / 2, t + h + o), h / 2 + o, np.arctan(2 * o / w) + 3 * pi / 2, 5 * pi / 2 - np.arctan(2 * o / w)),
    4: ((l - o, t + h / 2), w / 2 + o, np.arctan(2 * o / h), pi - np.arctan(2 * o / h)),
    5: ((l + w + o, t - o), corner, e + pi, 3 * pi / 2 - g),
    6: ((l + w + o, t + h + o), corner, g + 3 * pi / 2, 2 * pi - e),
    7: ((l - o, t + h + o), corner, e, pi / 2 - g),
    8: ((l - o, t - o), corner, g + pi / 2, pi - e),
}
(px, py), d, start, end = table[variant]
soft = 2 * np.arctan((smooth / 2) / d)
start -= soft
tt = 1 - progress if reverse else progress
a = start + (end - start) * tt

ys, xs = np.mgrid[0:int(h), 0:int(w)]
cx = l + xs + 0.5
cy = t + ys + 0.5
theta = np.mod(np.arctan2(cx - px, -(cy - py)), 2 * pi)
if variant == 3:
    theta = np.where(theta < pi, theta + 2 * pi, theta)
step = 2 * pi / 1000
incoming = theta < a - step
outgoing = theta >= a + soft + step
bad = (incoming & (np.abs(alphas - 255) > 0.5)) | (outgoing & (np.abs(alphas) > 0.5))
checked = int(incoming.sum() + outgoing.sum())
if checked < 0.5 * w * h:
    print("too few pixels checked: %d" % checked)
elif bad.any():
    yy, xx = np.nonzero(bad)
    print("mismatch at", list(zip(xx[:5].tolist(), yy[:5].tolist())), alphas[yy[:5], xx[:5]].tolist(),
          "incoming" if incoming[yy[0], xx[0]] else "outgoing")
else:
    print("ok")
