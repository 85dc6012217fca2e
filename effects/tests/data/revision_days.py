#!/usr/bin/env python3
"""Date-time numbers written apart from the C++ code: for each argument
"Y M D h m s ms" (one UTC time, fields separated by blanks), the days since
30 December 1899 with the time of day as the fraction, to 16 significant
digits, one line each."""
import datetime
import sys

EPOCH = datetime.date(1899, 12, 30)

for arg in sys.argv[1:]:
    y, mo, d, h, mi, s, ms = (int(f) for f in arg.split())
    days = (datetime.date(y, mo, d) - EPOCH).days
    fraction = ((h * 60 + mi) * 60 + s) * 1000 + ms
    print("%.16g" % (fraction / 86400000.0 + days))
