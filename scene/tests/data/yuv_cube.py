#!/usr/bin/env python3
"""The video conversion cube, transcribed on its own with numpy.

Usage: yuv_cube.py OUTPUT
Writes the 32 x 1024 cube as blue, green, red bytes per entry: row 32a + b,
column k converts Y = v(a), U = v(b) - 128, V = v(k) - 128, with
v(n) = 8n + n div 4; each channel computed in double, narrowed to single,
truncated toward zero and clamped to 0 .. 255.
"""
import sys

import numpy as np

n = np.arange(32)
v = (8 * n + n // 4).astype(np.float64)
a, b, k = np.meshgrid(n, n, n, indexing='ij')
y = v[a]
u = v[b] - 128
w = v[k] - 128
c = (y - 16) * 1.1643835616438356
channels = [c + 2.018 * u, c - 0.813 * w - 0.391 * u, c + 1.596 * w]
out = []
for ch in channels:
    f = ch.astype(np.float32)
    out.append(np.clip(np.trunc(f), 0, 255).astype(np.uint8))
cube = np.stack(out, axis=-1).reshape(1024, 32, 3)
with open(sys.argv[1], 'wb') as f:
    f.write(cube.tobytes())
