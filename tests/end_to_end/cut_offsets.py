#!/usr/bin/env python3
"""cut_offsets.py RAW GROWTH GRAB [drift]: how long after the sound each cut shows.

RAW: the sound the show played, as SDL's disk driver wrote it (16-bit stereo); GROWTH: the
file_growth.py log of RAW (wall-clock time and size at each write); GRAB: ffmpeg's showinfo
lines of an x11grab capture (-copyts: pts in microseconds of the wall clock) of a patch of
the screen. The show cuts between black and white slides, its sound a tone over each white
slide and silence over each black one; its pictures pan, so every frame it presents changes
the patch.

Each edge of the tone (found in RAW) is put on the wall clock at the write that carried it:
the moment the sound output took it, which is the moment the show's clock (the frames the
output has taken) passes it. Each change of the patch between black and white is put halfway between the
two captured frames around it. Each sound edge is paired with the screen change of the
same direction nearest to it (within 400 ms); offset = screen - sound, in ms.

The show's frame period is the capture's length over the changes of the patch it saw, and
never taken below 1/60 s (a refresh of the screen). Passes when at least 8 pairs were
found and their median lies within one frame period of 0; with drift, also when the
medians of the first and the last fifth of the pairs differ by at most one frame period
(the picture keeps with the sound over the run). Prints the figures either way.
"""
import re
import sys

import numpy as np


def sound_edges(raw_path):
    """(frame index, rising) of each edge of the tone; a gap of 50 ms or more is silence."""
    samples = np.fromfile(raw_path, dtype="<i2")
    left = np.abs(samples[0::2].astype(np.int32))
    loud = np.flatnonzero(left > 1000)
    if loud.size == 0:
        return []
    gap = 2205  # 50 ms at 44.1 kHz: far more than a zero crossing of the tone
    breaks = np.flatnonzero(np.diff(loud) > gap)
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]])) + 1
    edges = [(int(s), True) for s in starts] + [(int(e), False) for e in ends]
    # The first sound of the device may start mid-tone and its last be cut off: only edges
    # with silence before (a rise) or after (a fall) inside the file are real.
    edges = [(f, r) for f, r in edges if f > gap and f < left.size - gap]
    return sorted(edges)


def write_clock(growth_path, frame_bytes=4):
    """Arrays (frames written, wall time) of each write, in order."""
    times, frames = [], []
    with open(growth_path) as f:
        for line in f:
            t, size = line.split()
            times.append(float(t))
            frames.append(int(size) // frame_bytes)
    return np.array(frames), np.array(times)


def frame_wall_time(frame, frames, times):
    """The wall time of the write that took the file past frame (None outside the log)."""
    i = int(np.searchsorted(frames, frame, side="right"))
    if i <= 0 or i >= len(frames):
        return None
    return times[i]


def screen_edges(grab_path):
    """(wall time, rising) of each change of the patch between black and white, and the
    frame period (ms) the changes of the patch tell."""
    pattern = re.compile(r"pts:\s*(-?\d+).*checksum:([0-9A-Fa-f]+).*mean:\[(\d+)")
    stamps, sums, bright = [], [], []
    with open(grab_path, errors="replace") as f:
        for line in f:
            m = pattern.search(line)
            if m:
                stamps.append(int(m.group(1)) / 1e6)
                sums.append(m.group(2))
                bright.append(int(m.group(3)) >= 128)
    edges = []
    for k in range(1, len(stamps)):
        if bright[k] != bright[k - 1]:
            edges.append(((stamps[k - 1] + stamps[k]) / 2, bright[k]))
    changes = sum(1 for k in range(1, len(sums)) if sums[k] != sums[k - 1])
    period = 1000 * (stamps[-1] - stamps[0]) / changes if changes else float("inf")
    return edges, max(period, 1000 / 60)


def main():
    raw, growth, grab = sys.argv[1], sys.argv[2], sys.argv[3]
    drift = len(sys.argv) > 4 and sys.argv[4] == "drift"
    frames, times = write_clock(growth)
    shown, period = screen_edges(grab)
    offsets = []
    for frame, rising in sound_edges(raw):
        heard = frame_wall_time(frame, frames, times)
        if heard is None:
            continue
        near = [t for t, r in shown if r == rising and abs(t - heard) <= 0.4]
        if near:
            offsets.append(1000 * (min(near, key=lambda t: abs(t - heard)) - heard))
    if len(offsets) < 8:
        print(f"only {len(offsets)} cuts paired with their sound ({len(shown)} seen on screen)")
        return 1
    o = np.array(offsets)
    median = float(np.median(o))
    print(f"{len(o)} cuts: screen after sound median {median:+.1f} ms, "
          f"from {o.min():+.1f} to {o.max():+.1f} ms (the frame period: {period:.1f} ms)")
    ok = abs(median) <= period
    if drift:
        fifth = max(len(o) // 5, 1)
        first, last = float(np.median(o[:fifth])), float(np.median(o[-fifth:]))
        print(f"first fifth median {first:+.1f} ms, last fifth {last:+.1f} ms")
        ok = ok and abs(last - first) <= period
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
