#!/usr/bin/python3
"""Reference renders of the navigation-bar skin of make_nav_skin.sh, computed
with numpy from the pictures' raw bytes: cells tiled, backgrounds and buttons
composited OVER in straight alpha (in float, rounded after each layer, and
by the integer rule of the raster library's compositing table: table_*), gray and faded
disabled images, and a 90-degree HSL hue rotation. Writes ref_STATE.rgba
(140 x 48, R, G, B, A) into the folder given."""
import sys
import numpy as np

folder = sys.argv[1]


def load(name, w, h):
    return np.fromfile(f"{folder}/{name}.rgba", dtype=np.uint8).reshape(h, w, 4).astype(np.float64)


cells = load("cells", 60, 40)
buttons = load("buttons", 72, 96)
bgs = load("bgs", 120, 32)
W, H = 140, 48
col_w, row_h = [10, 118, 12], [40, 8]
sources = {(1, 1): (0, 0, 10, 20), (2, 1): (10, 0, 20, 20), (3, 1): (30, 0, 12, 20),
           (1, 2): (0, 20, 10, 8), (2, 2): (10, 20, 20, 8), (3, 2): (30, 20, 12, 8)}
button_x, button_y, shift = [20, 54, 88], 4, [2, 0, 0]


def over_table(dst, src, x, y):
    """OVER by the compositing table's rule of the raster library's header:
    alpha = 255 - (255 - j)(255 - i) div 255, weight = i (255 - j) div 255,
    colour = (d weight + s j) / alpha (i destination, j source alpha)."""
    h, w = src.shape[:2]
    d = dst[y:y + h, x:x + w]
    j, i = src[..., 3:].astype(np.int64), d[..., 3:].astype(np.int64)
    alpha = 255 - (255 - j) * (255 - i) // 255
    weight = i * (255 - j) // 255
    colour = (d[..., :3] * weight + src[..., :3] * j) / np.maximum(alpha, 1)
    colour = np.where(j == 0, d[..., :3], np.where((j == 255) | (i == 0), src[..., :3], np.floor(colour)))
    d[..., :3] = colour
    d[..., 3:] = np.where(j == 0, i, np.where((j == 255) | (i == 0), j, alpha))


def over(dst, src, x, y):
    if TABLE:
        return over_table(dst, src, x, y)
    h, w = src.shape[:2]
    d = dst[y:y + h, x:x + w]
    sa, da = src[..., 3:] / 255, d[..., 3:] / 255
    oa = sa + da * (1 - sa)
    colour = np.where(oa > 0, (src[..., :3] * sa + d[..., :3] * da * (1 - sa)) / np.maximum(oa, 1e-9), 0)
    d[..., :3], d[..., 3:] = colour, oa * 255


def gray(img, fade):
    img = img.copy()
    v = np.floor(img[..., :3].astype(np.int64).sum(axis=2) / 3)
    img[..., 0] = img[..., 1] = img[..., 2] = v
    if fade:
        img[..., 3] = np.floor(img[..., 3] / 4)
    return img


def render(states):
    out = np.zeros((H, W, 4))
    y = 0
    for r in (1, 2):
        x = 0
        for c in (1, 2, 3):
            sx, sy, sw, sh = sources[(c, r)]
            tile = cells[sy:sy + sh, sx:sx + sw]
            reps = np.tile(tile, (row_h[r - 1] // sh + 2, col_w[c - 1] // sw + 2, 1))
            out[y:y + row_h[r - 1], x:x + col_w[c - 1]] = reps[:row_h[r - 1], :col_w[c - 1]]
            x += col_w[c - 1]
        y += row_h[r - 1]
    out = np.round(out)
    for i, s in enumerate(states):
        bg = bgs[:, 30 * s:30 * s + 30]
        btn = buttons[24 * s:24 * s + 24, 24 * i:24 * i + 24]
        if s == 3:
            bg, btn = gray(bg, True), gray(btn, True)
        layer = out.copy()
        over(layer, bg, button_x[i], button_y)
        layer = np.round(layer)
        dx = shift[i] if s == 2 else 0
        over(layer, btn, button_x[i] + 3 + dx, button_y + 4 + dx)
        out = np.round(layer)
    return out


def rgb_to_hsl(rgb):
    mx, mn = rgb.max(axis=-1), rgb.min(axis=-1)
    l = (mx + mn) / 2
    d = mx - mn
    s = np.where(d == 0, 0, np.where(l <= 0.5, d / np.maximum(mx + mn, 1e-12), d / np.maximum(2 - mx - mn, 1e-12)))
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    dd = np.maximum(d, 1e-12)
    h = np.where(mx == r, (g - b) / dd % 6, np.where(mx == g, (b - r) / dd + 2, (r - g) / dd + 4)) / 6
    return np.where(d == 0, 0, h), s, l


def hsl_to_rgb(h, s, l):
    q = np.where(l < 0.5, l * (1 + s), l + s - l * s)
    p = 2 * l - q

    def channel(t):
        t = t % 1
        return np.where(t < 1 / 6, p + (q - p) * 6 * t,
                        np.where(t < 1 / 2, q, np.where(t < 2 / 3, p + (q - p) * (2 / 3 - t) * 6, p)))
    return np.stack([channel(h + 1 / 3), channel(h), channel(h - 1 / 3)], axis=-1)


def hue(img, degrees):
    h, s, l = rgb_to_hsl(img[..., :3] / 255)
    out = img.copy()
    out[..., :3] = np.round(hsl_to_rgb((h + degrees / 360) % 1, s, l) * 255)
    return out


TABLE = False
refs = {"normal": render([0, 0, 0]), "hover1": render([0, 1, 0]), "pressed0": render([2, 0, 0]),
        "disabled2": render([0, 0, 3])}
refs["hue90"] = hue(refs["normal"], 90)
TABLE = True
for name, states in (("normal", [0, 0, 0]), ("hover1", [0, 1, 0]), ("pressed0", [2, 0, 0]), ("disabled2", [0, 0, 3])):
    refs["table_" + name] = render(states)
refs["table_hue90"] = hue(refs["table_normal"], 90)
for name, img in refs.items():
    np.clip(img, 0, 255).astype(np.uint8).tofile(f"{folder}/ref_{name}.rgba")
