#!/usr/bin/env python3
"""file_growth.py FILE OUT SECONDS: notes when FILE grows, for SECONDS seconds or until SIGTERM.

Each line of OUT is "wall-clock time (s) size (bytes)", written when the size changed
since the last look (looked at every millisecond). A sound output that writes its
passes to FILE as it plays them (SDL's disk driver) so tells when each byte played,
on the wall clock that x11grab stamps its frames with.
"""
import os
import signal
import sys
import time


def main():
    path, out, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    end = time.time() + seconds
    last = -1
    lines = []
    # Told to stop, it still writes what it saw.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while time.time() < end:
            try:
                size = os.stat(path).st_size
            except FileNotFoundError:
                size = -1
            now = time.time()
            if size != last and size >= 0:
                lines.append(f"{now:.6f} {size}\n")
                last = size
            time.sleep(0.001)
    finally:
        with open(out, "w") as f:
            f.writelines(lines)


if __name__ == "__main__":
    main()
