#!/usr/bin/python3
"""zoom_steps.py VIDEO: how evenly a zoomed vertical line moves from frame to frame.

VIDEO shows a thin dark vertical line on an even grey, zoomed about the frame's middle so that the
line moves sideways a little each frame (line.xyl of the export benchmark, or a peer's zoom of
line.png). Each frame's middle band (rows 440..639, averaged into one row, its mean taken off) is
registered against the frame before by phase correlation: the normalised cross-power spectrum,
weighted by a Gaussian of SMOOTH pixels (as if both rows were smoothed so), its inverse evaluated
on a 0.001-pixel grid about its integer peak, so the shift is read to a thousandth of a pixel
without the bias of a parabola through three samples. A smooth zoom moves the
line by nearly the same step every frame; a zoom that snaps to whole pixels (or rounds its scale)
steps unevenly. Prints "steps=N mean=M sd=S" (pixels, steps of frames where the line shows on
both); exit 1 when fewer than 3 steps could be measured, 2 on wrong use.
"""
import subprocess
import sys

import numpy as np

# The band of rows averaged (the line is vertical: every row shows it alike; the average smooths
# the encoder's noise).
FIRST_ROW, ROWS = 440, 200
# A frame shows the line when its darkest column lies this far below the grey (8-bit levels).
LINE_DEPTH = 10
# Unweighted, the frequencies near the row's Nyquist, where a 2-pixel line resampled at a new
# fraction of a pixel changes its shape rather than its place, pull the peak by up to 0.4 px
# (s.d. 0.21 px for a zoom whose line centre steps within 0.03 px); from 1.5 px on the mean step
# settles on the line centre's and the s.d. on the zoom's own unevenness.
SMOOTH = 2.0
# Frequencies whose cross power is below this share of the largest are noise, not the line.
POWER_FLOOR = 1e-3


def profiles(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path], capture_output=True, text=True)
    width, height = (int(v) for v in probe.stdout.strip().split(","))
    if height < FIRST_ROW + ROWS:
        raise ValueError(f"{path}: {height} rows, too few for the band")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-vf",
                          f"format=gray,crop={width}:{ROWS}:0:{FIRST_ROW}", "-f", "rawvideo", "-"],
                         capture_output=True).stdout
    frames = np.frombuffer(raw, np.uint8).reshape(-1, ROWS, width).astype(np.float64)
    return frames.mean(axis=1)


def shows_line(row):
    return np.median(row) - row.min() > LINE_DEPTH


def shift(a, b):
    """How far b lies to the right of a (pixels), by phase correlation."""
    n = a.size
    cross = np.fft.rfft(b - b.mean()) * np.conj(np.fft.rfft(a - a.mean()))
    power = np.abs(cross)
    keep = power > POWER_FLOOR * power.max()
    k = np.arange(cross.size)
    weight = np.exp(-0.5 * (2 * np.pi * k / n * SMOOTH) ** 2)
    spectrum = np.where(keep, cross / np.maximum(power, 1e-30), 0) * weight
    peak = int(np.argmax(np.fft.irfft(spectrum, n)))
    if peak > n // 2:
        peak -= n
    # The inverse transform at fine offsets about the peak: a real signal's spectrum, so twice the
    # real part of the positive frequencies (the zero frequency was taken off with the means).
    offsets = peak + np.arange(-1000, 1001) / 1000.0
    values = (spectrum[None, 1:] * np.exp(2j * np.pi * np.outer(offsets, k[1:]) / n)).real.sum(axis=1)
    return float(offsets[int(np.argmax(values))])


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        rows = profiles(argv[1])
    except (ValueError, OSError) as error:
        print(error, file=sys.stderr)
        return 2
    steps = [shift(rows[i - 1], rows[i]) for i in range(1, len(rows))
             if shows_line(rows[i - 1]) and shows_line(rows[i])]
    if len(steps) < 3:
        print(f"{len(steps)} steps measured: too few", file=sys.stderr)
        return 1
    steps = np.array(steps)
    print(f"steps={steps.size} mean={steps.mean():.4f} sd={steps.std():.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
