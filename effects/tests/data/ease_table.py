#!/usr/bin/python3
"""The band filters' ease table recomputed in single precision (numpy).

T[i] = i x 18.214285 as singles (the ends pinned to 0 and 255); E[i] =
x^2 / 128 below 127.5, else 255 - (255 - x)^2 / 128, with the square a
single, the scale by 0.0078125 in double and the result rounded to a single.
Prints the 15 positions and then the 15 alphas as hexadecimal bit patterns.
"""
import numpy as np


def ease(x):
    x = np.float32(x)
    if x < np.float32(127.5):
        square = np.float32(x * x)
        return np.float32(float(square) * 0.0078125)
    d = np.float32(np.float32(255.0) - x)
    square = np.float32(d * d)
    return np.float32(255.0 - float(square) * 0.0078125)


step = np.float32(18.214285)
t = [np.float32(np.float32(i) * step) for i in range(15)]
e = [ease(v) for v in t]
t[14] = e[14] = np.float32(255.0)
print(" ".join("%08x" % int(np.array(v, dtype=np.float32).view(np.uint32)) for v in t + e))
