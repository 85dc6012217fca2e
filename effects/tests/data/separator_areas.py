#!/usr/bin/python3
"""Checks cut polygons against GEOS intersections (shapely).

The input file holds records of lines:
  G <cols> <x0> .. <xcols> <rows> <y0> .. <yrows>   a grid
  P <n> <x1> <y1> .. <xn> <yn>                      a convex polygon on it
  C <col> <row> <area>                              the summed area of the parts
                                                    the cutter put into a cell
Every cell of the grid appears after its polygon. Prints "ok <cells>" when
every area matches the intersection of the polygon with the cell within the
tolerance, else the first mismatches.
Arguments: the file, the tolerance.
"""
import sys

from shapely.geometry import Polygon, box


def main():
    path, tolerance = sys.argv[1], float(sys.argv[2])
    xs = ys = None
    polygon = None
    checked = 0
    bad = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "G":
                cols = int(parts[1])
                xs = [float(v) for v in parts[2:3 + cols]]
                rows = int(parts[3 + cols])
                ys = [float(v) for v in parts[4 + cols:5 + cols + rows]]
            elif parts[0] == "P":
                n = int(parts[1])
                values = [float(v) for v in parts[2:2 + 2 * n]]
                polygon = Polygon(list(zip(values[0::2], values[1::2])))
            elif parts[0] == "C":
                col, row, area = int(parts[1]), int(parts[2]), float(parts[3])
                cell = box(xs[col], ys[row], xs[col + 1], ys[row + 1])
                want = polygon.intersection(cell).area
                checked += 1
                if abs(want - area) > tolerance and len(bad) < 10:
                    bad.append("cell %d,%d: %r, GEOS %r" % (col, row, area, want))
    if bad:
        print("\n".join(bad))
    else:
        print("ok %d" % checked)


main()
