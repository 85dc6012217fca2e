#!/usr/bin/python3
"""same_pictures.py FRAMES WIDTH HEIGHT FPS CHECK...: whether the frames of a lossless export are
the pictures they must be, by a reference that does not come from our drawer.

FRAMES is the export decoded to raw planar 4:2:0 (ffmpeg -pix_fmt yuv420p -f rawvideo), so the
encoder's own planes are compared and nothing is converted again on the way. Each CHECK is one of
    still:FIRST:LAST           frames FIRST..LAST (inclusive) all show frame FIRST (a still slide)
    mix:START:LENGTH:FROM:TO   the frames whose time (frame / FPS, in ms) lies in START .. START +
                               LENGTH are the mix FROM + a (TO - FROM), a = (time - START) / LENGTH:
                               a dissolve of two pictures that hold still; FROM and TO are frame
                               numbers or "black"
    same:OTHER:FRAME:FRAME2    frame FRAME equals frame FRAME2 of OTHER (another decoded export of
                               the same size)
    count:N                    the export holds exactly N frames
The planes are mixed as they stand: the conversion to them is linear, so a mix of the converted
stills is the converted mix up to the rounding of each plane (about 0.5 of a level, far above
50 dB). Every compared frame must be within PSNR MIN_DB (default 50, the environment's
SAME_PICTURES_MIN_DB) of its reference over the three planes. Prints the lowest PSNR of each
check; exit 0 when all hold, 1 with the failures on stderr, 2 on wrong use.
"""
import os
import sys

import numpy as np

MIN_DB = float(os.environ.get("SAME_PICTURES_MIN_DB", "50"))
# Identical pictures: PSNR is infinite; printed as this.
IDENTICAL_DB = 99.0


def read_frames(path, width, height):
    size = width * height * 3 // 2
    data = np.fromfile(path, np.uint8)
    if data.size % size:
        raise ValueError(f"{path}: {data.size} bytes is not a whole number of {width} x {height} 4:2:0 frames")
    return data.reshape(-1, size).astype(np.float64)


def black(width, height):
    """Black in the encoder's limited range: luma 16, both chroma planes 128."""
    luma = width * height
    frame = np.full(luma * 3 // 2, 128.0)
    frame[:luma] = 16.0
    return frame


def psnr(a, b):
    mse = float(np.mean((a - b) ** 2))
    return IDENTICAL_DB if mse == 0 else min(IDENTICAL_DB, 10 * np.log10(255.0**2 / mse))


def picture(frames, name, width, height):
    return black(width, height) if name == "black" else frames[int(name)]


def check(frames, spec, width, height, fps):
    """(lowest PSNR, compared frames, failure or "") of one CHECK."""
    kind, *args = spec.split(":")
    if kind == "count":
        n = int(args[0])
        return IDENTICAL_DB, 0, "" if len(frames) == n else f"{len(frames)} frames, not {n}"
    if kind == "still":
        first, last = int(args[0]), int(args[1])
        pairs = [(i, frames[first]) for i in range(first, last + 1)]
    elif kind == "mix":
        start, length = float(args[0]), float(args[1])
        before, after = picture(frames, args[2], width, height), picture(frames, args[3], width, height)
        pairs = []
        for i in range(len(frames)):
            t = i * 1000.0 / fps
            if start <= t < start + length:
                a = (t - start) / length
                pairs.append((i, before + a * (after - before)))
    elif kind == "same":
        other = read_frames(args[0], width, height)
        pairs = [(int(args[1]), other[int(args[2])])]
    else:
        raise ValueError(f"unknown check {spec}")
    if not pairs:
        return IDENTICAL_DB, 0, "no frame to compare"
    if max(i for i, _ in pairs) >= len(frames):
        return 0.0, 0, f"frame {max(i for i, _ in pairs)} past the end ({len(frames)} frames)"
    scores = [(psnr(frames[i], ref), i) for i, ref in pairs]
    low, at = min(scores)
    return low, len(pairs), "" if low >= MIN_DB else f"frame {at} at {low:.2f} dB"


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    path, width, height, fps = argv[1], int(argv[2]), int(argv[3]), float(argv[4])
    try:
        frames = read_frames(path, width, height)
        failures = []
        for spec in argv[5:]:
            low, n, failure = check(frames, spec, width, height, fps)
            print(f"{spec.split(':')[0]} {':'.join(os.path.basename(a) for a in spec.split(':')[1:])}: "
                  f"{n} frames, lowest {low:.2f} dB")
            if failure:
                failures.append(f"{spec}: {failure}")
    except (ValueError, OSError, IndexError) as error:
        print(error, file=sys.stderr)
        return 2
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
