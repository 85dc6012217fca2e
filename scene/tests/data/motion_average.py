#!/usr/bin/python3
"""The plain average of sub-frames, as numpy computes it.

Arguments: width, height, then the sub-frame files (raw 8-bit RGB rows).
Prints the mean of each pixel as "R G B" lines, rounded to the nearest
integer.
"""
import sys

import numpy as np

w, h = int(sys.argv[1]), int(sys.argv[2])
frames = [np.fromfile(p, dtype=np.uint8).reshape(h, w, 3).astype(np.float64) for p in sys.argv[3:]]
mean = np.rint(np.mean(np.stack(frames), axis=0)).astype(int)
for row in mean:
    for px in row:
        print(px[0], px[1], px[2])
