#!/usr/bin/env python3
"""Whether triangles tile a rectangle exactly once (shapely).

Arguments: left top right bottom triangles (a text file, one triangle a line:
x1 y1 x2 y2 x3 y3). Prints "ok" when their union is the rectangle (area
difference below 0.01 %) and the sum of their areas exceeds it by less than
0.1 %, else the measures.
"""
import sys

from shapely.geometry import Polygon, box
from shapely.ops import unary_union

l, t, r, b = (float(v) for v in sys.argv[1:5])
tris = []
with open(sys.argv[5]) as f:
    for line in f:
        v = [float(x) for x in line.split()]
        if len(v) == 6:
            p = Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5])])
            if p.area > 0:
                tris.append(p)
rect = box(l, t, r, b)
union = unary_union(tris)
total = sum(p.area for p in tris)
missing = rect.symmetric_difference(union).area
overlap = total - union.area
if missing <= 1e-4 * rect.area and overlap <= 1e-3 * rect.area:
    print("ok")
else:
    print("missing %.6f overlap %.6f of %.1f" % (missing, overlap, rect.area))
