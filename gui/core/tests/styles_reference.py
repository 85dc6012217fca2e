#!/usr/bin/env python3
"""Expected colours of the built-in control styles, computed apart from the
store's code: ramp positions are read as 32-bit floats, each channel moves
from min to max by round-half-even((max - min) * t) and is clamped to 0..255.
Prints the table rows the store tests hold."""
import struct

SCHEMES = {"light": (0xFFF0F0F0, 0xFF101010), "dark": (0xFF383838, 0xFFF0F0F0)}


def f32(t):
    return struct.unpack("f", struct.pack("f", t))[0]


def gradient(scheme, t):
    lo, hi = SCHEMES[scheme]
    t = f32(t)
    out = 0
    for shift in (24, 16, 8, 0):
        c0, c1 = (lo >> shift) & 255, (hi >> shift) & 255
        v = c0 + round((c1 - c0) * t)
        out |= min(max(v, 0), 255) << shift
    return out


for scheme in SCHEMES:
    for t in (0.2, -0.05, -0.1, 0.5, 1.5, -5, 0.18, 0.4, 0.3):
        print(f'{{"{scheme}", "{t}", 0x{gradient(scheme, t):08X}u}},')


def mix(a, b, w, shifts=(24, 16, 8, 0)):
    """Per byte a + trunc((b - a) * w / 256)."""
    out = 0
    for shift in shifts:
        ca, cb = (a >> shift) & 255, (b >> shift) & 255
        d = (cb - ca) * w
        q = abs(d) // 256
        out |= ((ca + (q if d >= 0 else -q)) & 255) << shift
    return out


print("light ShadeColor2", hex(mix(0xFF1080C0, 0xFFF0F0F0, 96)))
print("light MixedFont rgb", hex(mix(0x1080C0, 0x101010, 96, (16, 8, 0))))
print("dark MixedFont rgb", hex(mix(0x0078D7, 0xF0F0F0, 96, (16, 8, 0))))
for scheme in SCHEMES:
    print(scheme, "shade1", hex(gradient(scheme, -0.2 if scheme == "dark" else 0.2)),
          "shade2(dark)", hex(gradient(scheme, 0.5)),
          "3D", [hex(gradient(scheme, t)) for t in (0.8, 0.7, 0.4, 0.3)],
          "fone0.6", hex(gradient(scheme, 0.6)), "color0.5", hex(gradient(scheme, 0.5)))


def ramp(scheme):
    return [gradient(scheme, i / 255) for i in range(256)]


def to_scheme(color, scheme):
    r = ramp(scheme)
    out = color & 0xFF000000
    for shift in (0, 8, 16):
        out |= r[255 - ((color >> shift) & 255)] & (255 << shift)
    return out


for c in (0xFFDCEBFC, 0x807DA2CE, 0x40AFC7E3, 0xFF000000, 0x00FFFFFF):
    print("scheme colour", hex(c), "light", hex(to_scheme(c, "light")), "dark", hex(to_scheme(c, "dark")))
grey = (0x7D + 0xA2 + 0xCE) // 3
print("grey line inactive", hex(to_scheme(0x40000000 | grey * 0x010101, "light")))
