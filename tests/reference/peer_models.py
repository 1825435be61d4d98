#!/usr/bin/env python3
"""Writes tests/correction/peer_models.txt: worked examples of the correction
for the label's natural abundance (--tracer-na) and of the least-squares fit
(--least-squares), computed here in exact rational arithmetic from the
description of the models, independently of mervanto's code:

- the natural pattern of m atoms by multinomial expansion with the exact
  rational values of the abundances' doubles;
- the label part of column i (i of n positions labelled): the pattern of the
  n - i unlabelled positions convolved i times with the purity vector
  (1 - P at shift 0, P at shift s), s the shift of the label's heaviest isotope;
- --tracer-na: the other atom types corrected by forward substitution (the
  zero test, clamping), then the label rows 0, s, ..., n*s solved exactly by
  Gaussian elimination, a negative result set to 0; the enrichment over the
  rows at multiples of s with the stop rule (-igz 0), row U counting U/s;
- --least-squares: M[u][i] = (other atom types' pattern * label column i)[u]
  over every row; the non-negative least-squares solution found by trying
  every set of free unknowns (normal equations solved exactly) and keeping
  the one that meets the optimality conditions (free unknowns > 0, the
  gradient M^T (y - M x) <= 0 at every fixed one), which is unique for a
  matrix of full column rank; the script checks that exactly one set does.

Each case: its mode, the purity, the atom types (the last is the label) with
their abundances as hex floats, and per run the measured series y, the
expected series x, the clamped flags and the enrichment in percent.

    peer_models.py > tests/correction/peer_models.txt

With --fixtures [folders] it checks instead the long tables of the
end-to-end fixtures of both options (by default the four *WorkedExamples
fixtures of --tracer-na and --least-squares) against the same reference
computed from each fixture's own files: corrected values, clamped flags,
residuals, enrichments and the flags of the rows in them.
"""
import itertools
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from table_examples import pattern, read_fixture, solve  # noqa: E402  the same exact arithmetic

H = [0.999885, 0.000115]
C = [0.9893, 0.0107]
N = [0.99636, 0.00364]
O = [0.99757, 0.00038, 0.00205]
SI = [0.92223, 0.04685, 0.03092]


def multinomial(n, abundances):
    """P(0..n(k-1)) of n atoms, exactly, from the abundances as written."""
    return pattern(n, [Fraction(x) for x in abundances])


def convolve(a, b, length):
    return [sum((a[t] * b[r - t] for t in range(r + 1) if t < len(a) and r - t < len(b)), Fraction(0))
            for r in range(length)]


def shift_of(abundances):
    return max(i for i, x in enumerate(abundances) if x > 0)


def label_columns(label, purity, natural, length):
    """Column i over shifts 0..length-1 for i = 0..n."""
    name, n, abundances = label
    s = shift_of(abundances)
    vector = [Fraction(0)] * (s + 1)
    vector[0] += 1 - purity
    vector[s] += purity
    columns = []
    for i in range(n + 1):
        column = multinomial(n - i, abundances) if natural else [Fraction(1)]
        for _ in range(i):
            column = convolve(column, vector, length)
        columns.append((column + [Fraction(0)] * length)[:length])
    return columns


def natural_correction(types, y):
    """Forward substitution for every atom type but the last, as the program's
    default correction does: the zero test and clamping; returns x, clamped."""
    x = list(y)
    clamped = [0] * len(y)
    for name, n, abundances in types[:-1]:
        if n == 0 or len(abundances) == 1:
            continue
        p = multinomial(n, abundances)
        at = lambda d: p[d] if d < len(p) else Fraction(0)
        for r in range(len(x)):
            divided = x[r] / at(0)
            v = divided - sum(x[c] * at(r - c) for c in range(r)) / at(0)
            if r > 0 and divided != 0 and v < 0:
                v = Fraction(0)
                clamped[r] = 1
            x[r] = divided if r > 0 and divided == 0 else v
    return x, clamped


def solve_label_rows(label, purity, x, clamped):
    """Rows 0, s, ..., n*s of x (corrected for every other atom type)
    solved exactly for the label's natural abundance, a negative result set
    to 0 and flagged; in place."""
    s, n = shift_of(label[2]), label[1]
    columns = label_columns(label, purity, True, s * n + 1)
    matrix = [[columns[i][r * s] for i in range(n + 1)] for r in range(n + 1)]
    solution = solve(matrix, [Fraction(x[r * s]) for r in range(n + 1)])
    for r, v in enumerate(solution):
        if v < 0:
            v = Fraction(0)
            clamped[r * s] = 1
        x[r * s] = v


def tracer_na(types, purity, y):
    x, clamped = natural_correction(types, y)
    label = types[-1]
    s, n = shift_of(label[2]), label[1]
    solve_label_rows(label, purity, x, clamped)
    # The enrichment with the stop rule over the label rows, -igz 0.
    total = weighted = Fraction(0)
    started = False
    for u in range(0, len(x), s):
        if x[u] <= 0 and started:
            break
        if x[u] > 0:
            started = True
            total += x[u]
            weighted += x[u] * (u // s)
    percent = None if total == 0 else 100 * weighted / (n * total)
    return x, clamped, percent


def joint_matrix(types, purity, natural, length, pattern_of=multinomial):
    other = [Fraction(1)]
    for name, n, abundances in types[:-1]:
        if n > 0 and len(abundances) > 1:
            other = convolve(other, pattern_of(n, abundances), length)
    columns = label_columns(types[-1], purity, natural, length)
    full = [convolve(other, column, length) for column in columns]
    return [[full[i][u] for i in range(len(columns))] for u in range(length)]


def nnls_exactly(m, y):
    """The unique x >= 0 that meets the optimality conditions, by trying
    every set of free unknowns; also whether the unconstrained one was negative."""
    rows, columns = len(m), len(m[0])
    found = []
    for free in itertools.product([0, 1], repeat=columns):
        chosen = [j for j in range(columns) if free[j]]
        x = [Fraction(0)] * columns
        if chosen:
            normal = [[sum(m[u][a] * m[u][b] for u in range(rows)) for b in chosen] for a in chosen]
            right = [sum(m[u][a] * y[u] for u in range(rows)) for a in chosen]
            for j, v in zip(chosen, solve(normal, right)):
                x[j] = v
        if any(x[j] <= 0 for j in chosen):
            continue
        residual = [y[u] - sum(m[u][j] * x[j] for j in range(columns)) for u in range(rows)]
        gradient = [sum(m[u][j] * residual[u] for u in range(rows)) for j in range(columns)]
        if all(gradient[j] <= 0 for j in range(columns) if not free[j]):
            found.append((x, free))
    assert len(found) == 1, found
    return found[0]


def nnls_active_set(m, y):
    """Lawson and Hanson's active-set method in exact arithmetic (which
    needs no tolerance and ends): x >= 0 and the set of free unknowns."""
    rows, columns = len(m), len(m[0])
    x = [Fraction(0)] * columns
    free = [0] * columns

    def solve_free():
        chosen = [j for j in range(columns) if free[j]]
        normal = [[sum(m[u][a] * m[u][b] for u in range(rows)) for b in chosen] for a in chosen]
        right = [sum(m[u][a] * y[u] for u in range(rows)) for a in chosen]
        z = [Fraction(0)] * columns
        for j, v in zip(chosen, solve(normal, right)):
            z[j] = v
        return z

    while True:
        residual = [y[u] - sum(m[u][j] * x[j] for j in range(columns)) for u in range(rows)]
        gradient = [sum(m[u][j] * residual[u] for u in range(rows)) for j in range(columns)]
        candidates = [j for j in range(columns) if not free[j] and gradient[j] > 0]
        if not candidates:
            return x, free
        free[max(candidates, key=lambda j: (gradient[j], -j))] = 1
        while True:
            z = solve_free()
            if all(z[j] > 0 for j in range(columns) if free[j]):
                x = z
                break
            alpha = min(x[j] / (x[j] - z[j]) for j in range(columns) if free[j] and z[j] <= 0)
            x = [x[j] + alpha * (z[j] - x[j]) if free[j] else Fraction(0) for j in range(columns)]
            for j in range(columns):
                if free[j] and x[j] <= 0:
                    free[j] = 0
                    x[j] = Fraction(0)


def fit_joint(m, y):
    """The fit as the program runs it: the unconstrained least-squares
    solution where it has no negative value, else the active-set method's;
    the flags of the unknowns the constraint holds at 0."""
    columns = len(m[0])
    rows = range(len(y))
    unconstrained = solve([[sum(m[u][a] * m[u][b] for u in rows) for b in range(columns)] for a in range(columns)],
                          [sum(m[u][a] * y[u] for u in rows) for a in range(columns)])
    if all(v >= 0 for v in unconstrained):
        return unconstrained, [0] * columns
    x, free = nnls_active_set(m, y)
    return x, [0 if f else 1 for f in free]


def least_squares(types, purity, natural, y, pattern_of=multinomial, exhaustive=True):
    label = types[-1]
    s, n = shift_of(label[2]), label[1]
    m = joint_matrix(types, purity, natural, len(y), pattern_of)
    unconstrained = solve([[sum(m[u][a] * m[u][b] for u in range(len(y))) for b in range(n + 1)]
                           for a in range(n + 1)], [sum(m[u][a] * y[u] for u in range(len(y))) for a in range(n + 1)])
    if all(v >= 0 for v in unconstrained):
        x, free = unconstrained, [1] * (n + 1)
    else:
        x, free = nnls_active_set(m, y)
    if exhaustive:
        exact, exact_free = nnls_exactly(m, y)
        assert exact == x and list(exact_free) == list(free), (exact, x)
    series = [Fraction(0)] * len(y)
    clamped = [0] * len(y)
    for i in range(n + 1):
        series[i * s] = x[i]
        # Held at 0 by the constraint: only where the fit needed it.
        clamped[i * s] = 1 if not free[i] and any(v < 0 for v in unconstrained) else 0
    percent = None if sum(x) == 0 else 100 * sum(i * v for i, v in enumerate(x)) / (n * sum(x))
    return series, clamped, percent, any(v < 0 for v in unconstrained)


CASES = [
    # name, mode, purity, types, runs (measured series)
    ("tracer-na two carbons, a clamp", "tracer-na", 1.0,
     [("H", 4, H), ("C", 2, C)], [[1000, 250, 400], [5000, 60, 3]]),
    ("tracer-na two carbons, purity, a clamp", "tracer-na", 0.99,
     [("H", 4, H), ("C", 2, C)], [[1000, 250, 400], [5000, 60, 3]]),
    ("tracer-na TBDMS alanine, rows past the label", "tracer-na", 1.0,
     [("H", 26, H), ("N", 1, N), ("O", 2, O), ("Si", 2, SI), ("C", 3, C)],
     [[600000, 250000, 180000, 160000, 40000, 9000], [1000000, 285000, 115000, 17500, 2000, 300]]),
    ("tracer-na TBDMS alanine, purity", "tracer-na", 0.99,
     [("H", 26, H), ("N", 1, N), ("O", 2, O), ("Si", 2, SI), ("C", 3, C)],
     [[600000, 250000, 180000, 160000, 40000, 9000], [1000000, 285000, 115000, 17500, 2000, 300]]),
    ("tracer-na 18O label, two corrected atom types", "tracer-na", 1.0,
     [("C", 3, C), ("H", 5, H), ("O", 2, O)], [[5000, 40, 800, 10, 300, 2], [100, 30, 2000, 5, 3000, 1]]),
    ("tracer-na 18O label, purity", "tracer-na", 0.95,
     [("C", 3, C), ("H", 5, H), ("O", 2, O)], [[5000, 40, 800, 10, 300, 2], [100, 30, 2000, 5, 3000, 1]]),
    ("least squares, square, a constraint", "least-squares", 1.0,
     [("H", 4, H), ("C", 2, C)], [[1000, 250, 400], [5000, 1, 60]]),
    ("least squares, overdetermined, a constraint", "least-squares", 1.0,
     [("H", 8, H), ("Si", 1, SI), ("C", 2, C)], [[1000, 20, 1, 30, 2], [800, 5, 900, 80, 30]]),
    ("least squares with tracer-na and purity, overdetermined", "least-squares tracer-na", 0.99,
     [("H", 8, H), ("Si", 1, SI), ("C", 3, C)], [[1000, 90, 20, 1, 40, 3], [500, 400, 300, 200, 30, 10]]),
    ("least squares, purity, unconstrained", "least-squares", 0.99,
     [("N", 1, N), ("O", 2, O), ("C", 2, C)], [[1000, 260, 500, 20], [3000, 120, 40, 5]]),
    ("least squares 18O label, two corrected atom types, tracer-na", "least-squares tracer-na", 1.0,
     [("C", 3, C), ("H", 5, H), ("O", 2, O)], [[5000, 40, 800, 10, 300, 2], [100, 300, 2000, 5, 0, 1]]),
]


def tracer_na_model(types, purity, x, pattern_of=multinomial):
    """The forward model of a series corrected by tracer_na: the label rows
    through the label system, then every row through the other atom types."""
    label = types[-1]
    s, n = shift_of(label[2]), label[1]
    columns = label_columns(label, purity, True, s * n + 1)
    shown = list(x)
    for r in range(n + 1):
        shown[r * s] = sum(columns[i][r * s] * x[i * s] for i in range(n + 1))
    other = [Fraction(1)]
    for name, count, abundances in types[:-1]:
        if count > 0 and len(abundances) > 1:
            other = convolve(other, pattern_of(count, abundances), len(x))
    return convolve(other, shown, len(x))


def check_fixture(folder):
    iso, fragments, samples, blocks, igz, purity = read_fixture(folder)
    args = open(os.path.join(folder, "args")).read().split()
    fit, natural = "--least-squares" in args, "--tracer-na" in args
    p = purity if purity is not None else Fraction(1)
    lines = open(os.path.join(folder, "expected", "table.tsv")).read().split("\n")[1:-1]
    got = {(w[0], w[1], w[2], int(w[3])): w for w in (line.split("\t") for line in lines)}
    failures, checked = [], 0
    for identifier, records in blocks.items():
        for mass, length, named in fragments[identifier]:
            types = [(name, count, iso[name]) for name, count in named]
            label = types[-1]
            s, n = shift_of(label[2]), label[1]
            if s * n + 1 > length:
                continue  # corrected as without the options, which the other references check
            for q, sample in enumerate(samples):
                y = [records.get(mass + u, [Fraction(0)] * len(samples))[q] for u in range(length)]
                if fit:
                    x, clamped, percent, _ = least_squares(types, p, natural, y)
                    modelled = [sum(row[i] * x[i * s] for i in range(n + 1)) for row in joint_matrix(types, p, natural, length)]
                    summed = [1 if u % s == 0 and u // s <= n and percent is not None else 0 for u in range(length)]
                else:
                    if igz != 0:
                        raise SystemExit(folder + ": the reference of --tracer-na sums with -igz 0 only")
                    x, clamped, percent = tracer_na(types, p, y)
                    modelled = tracer_na_model(types, p, x)
                    summed = [0] * length
                    if percent is not None:
                        for u in range(0, length, s):
                            if x[u] <= 0 and any(summed):
                                break
                            summed[u] = 1 if x[u] > 0 else 0
                total = sum(abs(v) for v in y)
                for u in range(length):
                    w = got.get((sample, identifier, str(mass), u))
                    where = "%s: %s %s %d U=%d" % (os.path.basename(folder), sample, identifier, mass, u)
                    if w is None:
                        failures.append(where + ": no table line")
                        continue
                    checked += 1
                    residuum = (y[u] - modelled[u]) / sum(y)
                    ok = abs(float(w[6]) - x[u]) <= 1e-10 * total and w[9] == str(clamped[u])
                    ok = ok and abs(float(w[8]) - residuum) <= 1e-10 and w[10] == str(summed[u])
                    ok = ok and (w[11] == "NA" if percent is None else abs(float(w[11]) - percent / 100) <= 1e-12)
                    if not ok:
                        failures.append("%s: %s != %s %d %s %d %s" % (where, w[6:], float(x[u]), clamped[u],
                                                                      float(residuum), summed[u], number(percent)))
    return failures, checked


def number(v):
    return "NA" if v is None else repr(float(v))


def main():
    if sys.argv[1:2] == ["--fixtures"]:
        here = os.path.dirname(os.path.abspath(__file__))
        folders = sys.argv[2:] or [os.path.join(here, "..", "fixtures", name) for name in (
            "tracerNaWorkedExamples", "tracerNaPurityWorkedExamples", "leastSquaresWorkedExamples",
            "leastSquaresTracerNaWorkedExamples")]
        failures, checked = [], 0
        for folder in folders:
            f, c = check_fixture(folder)
            failures += f
            checked += c
        for f in failures:
            print(f)
        print("%d table lines checked, %d differing" % (checked, len(failures)))
        return 1 if failures or not checked else 0
    out = ["# Written by tests/reference/peer_models.py, which tells how every value is computed."]
    constrained = 0
    for name, mode, purity, types, runs in CASES:
        p = Fraction(purity)
        out.append("case " + name)
        out.append("mode " + mode)
        out.append("purity " + float(purity).hex())
        for t, n, a in types:
            out.append("type %s %d %s" % (t, n, " ".join(float(x).hex() for x in a)))
        out.append("runs %d" % len(runs))
        for q, y in enumerate(runs, 1):
            y = [Fraction(v) for v in y]
            if mode == "tracer-na":
                x, clamped, percent = tracer_na(types, p, y)
            else:
                x, clamped, percent, negative = least_squares(types, p, "tracer-na" in mode, y)
                constrained += negative
            out.append("y %d %s" % (q, " ".join(number(v) for v in y)))
            out.append("x %d %s" % (q, " ".join(number(v) for v in x)))
            out.append("clamped %d %s" % (q, " ".join(map(str, clamped))))
            out.append("percent %d %s" % (q, number(percent)))
        out.append("end")
    assert constrained >= 3, constrained
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
