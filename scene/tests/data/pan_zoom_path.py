#!/usr/bin/env python3
"""The exact screen position of a picture column under a keyframed zoom,
worked out on its own with numpy in double precision.

Usage: pan_zoom_path.py W COLUMN FRAMES Z0 Z1
A W-wide picture fills a W-wide slide; its zoom (frame zoom or scale, either
way about the middle) runs linearly from Z0 to Z1 percent over FRAMES steps.
Prints one line per frame 0 .. FRAMES: where picture column COLUMN (a
fractional position) lands on the screen.
"""
import sys

import numpy as np


def main():
    w, column, frames, z0, z1 = (float(x) for x in sys.argv[1:6])
    f = np.arange(int(frames) + 1, dtype=np.float64) / frames
    s = (z0 + (z1 - z0) * f) / 100.0
    # The shown part is W / s wide around the middle, stretched back to W.
    left = (w - w / s) / 2
    x = (column - left) * s
    for v in x:
        print(repr(float(v)))


if __name__ == "__main__":
    main()
