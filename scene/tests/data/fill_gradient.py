#!/usr/bin/env python3
"""The alphas of the shadow masks' gradient fill, computed with numpy.

Usage: fill_gradient.py WIDTH HEIGHT FROM TO
Prints one line per mode 0 .. 8: the mask's alphas row after row (rows in the
order of the bitmap's row table, columns left to right), separated by spaces.
Row i counts from the last row of the table; divisions truncate toward zero
in 64-bit integers.
"""
import sys

import numpy as np

w, h, a, b = (int(v) for v in sys.argv[1:5])
d = w + h
j = np.arange(w, dtype=np.int64)[np.newaxis, :].repeat(h, axis=0)
row = np.arange(h, dtype=np.int64)[:, np.newaxis].repeat(w, axis=1)
i = h - 1 - row
span = np.int64(b - a)


def trunc_div(x, y):
    return np.sign(x) * (np.abs(x) // y)


steps = [
    trunc_div(span * (h + j - i - 1), d),
    trunc_div(span * (d - j - i - 2), d),
    trunc_div(span * (w + i - j - 1), d),
    trunc_div(span * (i + j), d),
    trunc_div(span * i, h),
    trunc_div(span * (h - i - 1), h),
    trunc_div(span * j, w),
    trunc_div(span * (w - j - 1), w),
    np.zeros((h, w), dtype=np.int64),
]
for step in steps:
    print(' '.join(str(v) for v in (a + step).ravel()))
