#!/usr/bin/python3
# The number field's display and step rules, written from their statement
# alone, to check the C++ helper against. Reads one case a line:
#   kind decimals maxdecimals separator stored min max step action |text
# and prints the text the field shows afterwards.
import re
import sys
from decimal import Decimal, ROUND_HALF_UP

FLOAT_RE = re.compile(r'^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$')
INT_RE = re.compile(r'^[+-]?\d+$')


def trim(value, decimals):
    if value != value or value in (float('inf'), float('-inf')):
        return '0'
    q = Decimal(value).quantize(Decimal(1).scaleb(-max(decimals, 0)), rounding=ROUND_HALF_UP)
    if q == 0:
        return '0'
    s = format(q, 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    return s


def parse_float(text):
    t = text.replace(',', '.', 1)
    if not FLOAT_RE.match(t):
        return None
    v = float(t)
    return v if abs(v) != float('inf') else None


def parse_int(text):
    if not INT_RE.match(text):
        return None
    v = int(text)
    return v if -2**31 <= v < 2**31 else None


class Field:
    def __init__(self, kind, dec, maxdec, sep, stored, lo, hi, step, text):
        self.kind, self.dec, self.maxdec, self.sep = kind, dec, maxdec, sep
        self.stored, self.lo, self.hi, self.step, self.text = stored, lo, hi, step, text

    def valid(self, text):
        s = text.replace(',', '.')
        if s == '':
            s = '0'
        if s[0] == '.':
            s = '0' + s
        return (parse_int(s) if self.kind == 0 else parse_float(s)) is not None

    def float_value(self):
        t = self.text
        if self.sep != '.':
            t = t.replace(self.sep, '.', 1)
        v = parse_float(t)
        return self.stored if v is None else v

    def int_value(self):
        v = parse_int(self.text)
        if v is None:
            v = max(-2**31, min(2**31 - 1, int(self.stored)))
        return v

    def display(self, s):
        m = re.search(r'[.,]', s)
        p = m.start() + 1 if m else 0
        if self.dec < 1:
            if p > 1:
                return s[:p - 1]
            return '0' if p == 1 else s
        if p == 0:
            s += self.sep
            p = len(s)
        elif p == 1:
            s = '0' + s
            p = 2
        while len(s) - p < self.dec:
            s += '0'
        s = s[:p + max(self.dec, self.maxdec)]
        other = '.' if self.sep == ',' else ','
        return s.replace(other, self.sep, 1)

    def validate(self, clamp, force):
        v = self.float_value()
        if clamp:
            v = max(v, self.lo)
            v = min(v, self.hi)
        if not force and not self.valid(self.text):
            return
        digits = trim(v, 16 if self.dec == 0 else max(self.dec, self.maxdec))
        self.text = self.display(digits)

    def do_step(self, button):
        if not self.valid(self.text):
            return
        if self.kind == 0:
            d = int(self.step) or 1
        else:
            d = self.step or 1
        if button == 1:
            d = -d
        if self.kind == 0:
            v = self.int_value() + d
            if v < self.lo:
                v = int(self.lo)
            elif v > self.hi:
                v = int(self.hi)
            v = max(-2**31, min(2**31 - 1, v))
            self.text = str(v)
        else:
            v = self.float_value() + d
            if v < self.lo:
                v = self.lo
            elif v > self.hi:
                v = self.hi
            self.text = trim(v, self.dec).replace('.', self.sep)
            self.validate(self.lo < self.hi, False)


for line in sys.stdin:
    head, text = line.rstrip('\n').split('|', 1)
    kind, dec, maxdec, sep, stored, lo, hi, step, action = head.split()
    f = Field(int(kind), int(dec), int(maxdec), sep, float(stored), float(lo), float(hi), float(step), text)
    if action == 'leave':
        f.validate(f.lo < f.hi, True)
    else:
        f.do_step(2 if action == 'up' else 1)
    print(f.text)
