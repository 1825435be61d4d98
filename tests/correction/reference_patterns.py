#!/usr/bin/env python3
"""Writes reference_patterns.txt: mass-shift distributions computed
independently of mervanto's code, with exact rational powers rounded once to
double and every other operation in IEEE double in the order of the
multinomial expansion (compositions by ascending base-(n+1) counter value,
grouped by shift; q = a^e / e!, prod = prod * q, term = n! * prod, P += term).
Each line: n k a_0 .. a_{k-1} : P(0) .. P(n(k-1)), all numbers as hex floats.
The test compares every bit of both builds against this table, and
tests/reference/cross_check.py uses pattern() for its reference."""
import itertools
import sys
from fractions import Fraction


def power(a, e):
    return float(Fraction(a) ** e)


def fac(x):
    return 1.0 if x == 0.0 else x * fac(x - 1.0)


def pattern(n, a):
    k = len(a)
    compositions = [e for e in itertools.product(range(n + 1), repeat=k) if sum(e) == n]
    compositions.sort(key=lambda e: tuple(reversed(e)))
    groups = {}
    for e in compositions:
        groups.setdefault(sum(i * x for i, x in enumerate(e)), []).append(e)
    p = []
    for s in range(n * (k - 1) + 1):
        total = 0.0
        for e in groups.get(s, []):
            prod = 1.0
            for i in range(k):
                prod = prod * (power(a[i], e[i]) / fac(float(e[i])))
            total = total + fac(float(sum(e))) * prod
        p.append(total)
    return p


def main():
    cases = []
    for a in ([0.999885, 0.000115], [0.9893, 0.0107], [0.99636, 0.00364], [0.9, 0.1], [0.5, 0.5]):
        for n in (1, 2, 3, 5, 8, 12, 20, 30, 50, 75, 99):
            cases.append((n, a))
    for a in ([0.99757, 0.00038, 0.00205], [0.92223, 0.04685, 0.03092], [0.8, 0.15, 0.05]):
        for n in (1, 2, 5, 10, 20, 35, 49):
            cases.append((n, a))
    for n in range(1, 10):
        cases.append((n, [0.9499, 0.0075, 0.0425, 0.0, 0.0001]))
    for n in (1, 4, 10, 18):
        cases.append((n, [0.7, 0.2, 0.07, 0.03]))
    for n in (1, 2, 4):
        cases.append((n, [0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 0.05, 0.05]))

    out = sys.stdout
    for n, a in cases:
        p = pattern(n, a)
        out.write("%d %d %s : %s\n" % (n, len(a), " ".join(x.hex() for x in a), " ".join(x.hex() for x in p)))


if __name__ == "__main__":
    main()
