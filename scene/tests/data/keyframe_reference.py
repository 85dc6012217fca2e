#!/usr/bin/env python3
"""Keyframe evaluation written apart from the C++ code, over numpy arrays.

Input file: lines "set <duration>", "key <time> <grps> <v0> ... <v14>" (the
value texts of the keyframe block), "times <t> <t> ...". For every set and
time: one line of the fifteen values (float32) and the eight group fractions,
each as a hexadecimal float.
"""
import sys

import numpy as np

DEFAULTS = [100, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, 100, 0, 0]
GROUP = [0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 7, 7, 7]
H = float(np.float32(0.01))  # the frame zoom factor of both axes


def evaluate(duration, keys, times):
    order = sorted(range(len(keys)), key=lambda k: keys[k][0])  # stable
    t = np.array([keys[k][0] for k in order], dtype=np.float64)
    grps = [keys[k][1] for k in order]
    vals = np.array([[float(np.float32(float(v))) for v in keys[k][2]] for k in order], dtype=np.float64)
    tc = np.clip(np.asarray(times, dtype=np.float64), 0, duration)
    n = len(tc)
    out = np.zeros((n, 15), dtype=np.float32)
    frac = np.zeros((n, 8), dtype=np.float64)
    left_of = {}
    right_of = {}
    for g in range(8):
        d = [k for k in range(len(order)) if (grps[k] >> g) & 1]
        if not d:
            continue
        d = np.array(d)
        td = t[d]
        rest = duration - td[-1]
        r_last = 1.0 / rest if rest > 0.0001 else 0.0
        if len(d) == 1:
            left = right = np.full(n, d[0])
            r0 = duration - td[0]
            r0 = 1.0 / r0 if r0 > 0.0001 else 0.0
            recip = np.where(tc < td[0], 0.0, r0)
        else:
            pos = np.searchsorted(td, tc, side="right") - 1
            inner = (pos >= 0) & (pos < len(d) - 1)
            p = np.clip(pos, 0, len(d) - 1)
            left = d[p]
            right = np.where(inner, d[np.clip(pos + 1, 0, len(d) - 1)], left)
            length = t[right] - t[left]
            with np.errstate(divide="ignore"):
                bracket = np.where(length > 0.0001, 1.0 / np.where(length > 0, length, 1), 0.0)
            recip = np.where(inner, bracket, np.where(pos < 0, 0.0, r_last))
        frac[:, g] = (tc - t[left]) * recip
        left_of[g], right_of[g] = left, right
    for p in range(15):
        g = GROUP[p]
        if g not in left_of:
            out[:, p] = DEFAULTS[p]
            continue
        left, right, f = left_of[g], right_of[g], frac[:, g]
        a, b = vals[left, p], vals[right, p]
        v = a + (b - a) * f
        if p in (13, 14):
            za, zb = vals[left, 12], vals[right, 12]
            dd = out[:, 12].astype(np.float64) * H - 1
            special = (np.abs(a - b) > 0.0001) & (np.abs(za - zb) > 0.0001) & (dd > 0)
            with np.errstate(divide="ignore", invalid="ignore"):
                w = (((zb * H - 1) * b - (za * H - 1) * a) * f + (za * H - 1) * a) / dd
            v = np.where(special, w, v)
        out[:, p] = np.where(left >= right, a, v).astype(np.float32)
    return out, frac


def main():
    sets = []
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "set":
            sets.append([int(parts[1]), [], []])
        elif parts[0] == "key":
            sets[-1][1].append((float(int(parts[1])), int(parts[2]), parts[3:18]))
        elif parts[0] == "times":
            sets[-1][2] = [float(x) for x in parts[1:]]
    lines = []
    for duration, keys, times in sets:
        out, frac = evaluate(duration, keys, times)
        for i in range(len(times)):
            lines.append(" ".join(float(x).hex() for x in list(out[i]) + list(frac[i])))
    sys.stdout.write("\n".join(lines) + "\n")


main()
