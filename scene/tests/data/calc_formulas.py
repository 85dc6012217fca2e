#!/usr/bin/env python3
"""Random formulas of the calculator's grammar, each with Python's own value.

Usage: calc_formulas.py COUNT SEED
Prints COUNT lines "formula<TAB>value" (value as repr). The formulas use the
variables x = 0.7 and y = -1.3 and the built-in functions; Python evaluates
the very same text with functions of the same names over its math module.
Formulas whose value Python cannot give (a domain error, a division by zero,
an overflow) or whose value is not finite or above 1e9 are left out.
"""
import math
import random
import sys

X, Y = 0.7, -1.3

FUNCS = {
    'Sin': (1, math.sin), 'Cos': (1, math.cos), 'ArcTan': (1, math.atan),
    'Sqrt': (1, math.sqrt), 'Sqr': (1, lambda a: a * a), 'Abs': (1, abs),
    'Hypot': (2, math.hypot), 'ArcTan2': (2, math.atan2),
    'Lerp': (3, lambda a, b, t: (b - a) * t + a),
    'Power': (2, lambda a, e: a ** e),
}
ENV = {name: f for name, (n, f) in FUNCS.items()}
ENV.update({'x': X, 'y': Y, 'Pi': math.pi, 'pi': math.pi, 'PI': math.pi})


def number(r):
    kind = r.randrange(5)
    if kind == 0:
        return str(r.randrange(100))
    if kind == 1:
        return '%d.%d' % (r.randrange(20), r.randrange(100))
    if kind == 2:
        return '%de%d' % (r.randrange(1, 9), r.randrange(-2, 3))
    if kind == 3:
        return '%d.%dE+%d' % (r.randrange(10), r.randrange(10), r.randrange(2))
    return '%d.' % r.randrange(10)


def blank(r):
    return r.choice(['', '', '', ' ', '\t', '  '])


def expr(r, depth):
    if depth <= 0 or r.random() < 0.25:
        return atom(r, depth)
    choice = r.randrange(10)
    if choice < 5:
        op = r.choice('+-*/')
        return expr(r, depth - 1) + blank(r) + op + blank(r) + factor(r, depth - 1)
    if choice < 7:
        return r.choice(['-', '+', '--']) + factor(r, depth - 1)
    if choice < 9:
        return '(' + expr(r, depth - 1) + ')'
    name = r.choice(list(FUNCS))
    n = FUNCS[name][0]
    if name == 'Power':
        return 'Power(' + expr(r, depth - 1) + ',' + str(r.randrange(-3, 5)) + ')'
    if name == 'Sqrt':
        return 'Sqrt(Abs(' + expr(r, depth - 1) + '))'
    return name + '(' + (',' + blank(r)).join(expr(r, depth - 1) for _ in range(n)) + ')'


def factor(r, depth):
    e = expr(r, depth)
    return e if r.random() < 0.5 else '(' + e + ')'


def atom(r, depth):
    k = r.randrange(6)
    if k < 3:
        return number(r)
    if k < 5:
        return r.choice(['x', 'y'])
    return r.choice(['Pi', 'pi', 'PI'])


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    r = random.Random(seed)
    out = []
    while len(out) < count:
        text = expr(r, r.randrange(1, 7))
        try:
            value = eval(text, {'__builtins__': {}}, ENV)
        except (ZeroDivisionError, ValueError, OverflowError, TypeError):
            continue
        if isinstance(value, complex) or not math.isfinite(value) or abs(value) > 1e9:
            continue
        out.append('%s\t%r' % (text, float(value)))
    sys.stdout.write('\n'.join(out) + '\n')


main()
