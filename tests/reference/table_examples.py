#!/usr/bin/env python3
"""Checks the long tables of the worked-example fixtures against values
computed here in exact rational arithmetic, from the fixtures' own input and
configuration files and the description of the computation: the isotope
pattern by multinomial expansion, forward substitution with the zero test
and clamping, per corrected atom type in order; with --purity, the back
substitution of the label isotopologues with the tracer's purity matrix;
fractions; the residual of the forward model (the convolution of the
corrected patterns, after the purity matrix); the igz scan (for a label that
shifts by s > 1 over the rows at multiples of s, row U counting U/s labels).
The program's values must agree to 1e-9 (relative, or absolute for values
near 0); flags, NA and the names exactly. A zero P(0) cannot be computed in
rationals: those rows are checked against the values worked out by hand.

    table_examples.py [fixture folders]   (default: the tableWorkedExamples, tableIgzSkips and
                                           purityWorkedExamples fixtures)
"""
import math
import os
import sys
from fractions import Fraction
from itertools import product
from math import factorial

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")

# Zero P(0) (atom type Zx: abundances 0 and 1): x0 = y0 / 0, x1 = y1 / 0 -
# (x0 * 1) / 0; sample s1 (10, 20) gives inf, then inf - inf = nan; s2 (0, 5)
# gives 0/0 = nan, and nan from then on. The fractions' sum is not finite
# (NA), every residual is nan, and s1's enrichment sums take inf and nan
# (neither is <= 0), so its mean is nan; s2 starts with nan, never positive:
# nothing summed, NA.
BY_HAND = {
    ("s1", "Zero", 0): ("inf", "NA", "nan", "0", "1", "nan"),
    ("s1", "Zero", 1): ("nan", "NA", "nan", "0", "1", "nan"),
    ("s2", "Zero", 0): ("nan", "NA", "nan", "0", "0", "NA"),
    ("s2", "Zero", 1): ("nan", "NA", "nan", "0", "0", "NA"),
}


def pattern(n, abundances):
    """P(0..n*(k-1)) of n atoms, exactly."""
    k = len(abundances)
    p = [Fraction(0)] * (n * (k - 1) + 1)
    for counts in product(range(n + 1), repeat=k):
        if sum(counts) != n:
            continue
        term = Fraction(factorial(n))
        for a, e in zip(abundances, counts):
            term = term * a ** e / factorial(e)
        p[sum(i * e for i, e in enumerate(counts))] += term
    return p


def read_fixture(folder):
    iso = {}
    words = open(os.path.join(folder, "isoconfig.cfg")).read().split()
    i = 0
    while i < len(words):
        name, k = words[i], int(words[i + 2])
        iso[name] = [Fraction(w) for w in words[i + 3:i + 3 + k]]
        i += 3 + k
    fragments = {}
    text = open(os.path.join(folder, "corrconfig.cfg")).read().split("//EndofCommentary//")[1]
    for line in text.strip().splitlines():
        w = line.split()
        types = [(w[j], int(w[j + 1])) for j in range(5, len(w), 2)]
        fragments.setdefault(w[0], []).append((int(w[1]), int(w[2]) + int(w[3]) - int(w[1]) + 1, types))
    lines = open(os.path.join(folder, "input.txt")).read().splitlines()
    samples = lines[0].split()[2:]
    blocks = {}
    for line in lines[1:]:
        w = line.split()
        blocks.setdefault(w[0], {})[int(w[1])] = [Fraction(v) for v in w[2:]]
    args = open(os.path.join(folder, "args")).read().split()
    igz = int(args[args.index("-igz") + 1]) if "-igz" in args else 0
    purity = Fraction(args[args.index("--purity") + 1]) if "--purity" in args else None
    return iso, fragments, samples, blocks, igz, purity


def purity_matrix(purity, n):
    """U[j][i] = C(i, j) P^j (1 - P)^(i - j), 0 <= j <= i <= n."""
    return [[math.comb(i, j) * purity ** j * (1 - purity) ** (i - j) if i >= j else Fraction(0)
             for i in range(n + 1)] for j in range(n + 1)]


def label_rows(iso, types, length):
    """The label isotopologues of a series: the shift s of the last atom
    type's heaviest isotope (the last mass with an abundance above 0) and the highest j <= its count with j * s in
    the series; None when the purity step does not apply."""
    if not types or types[-1][1] <= 0 or len(iso[types[-1][0]]) < 2:
        return None
    abundances = iso[types[-1][0]]
    shift = max(i for i, a in enumerate(abundances) if a > 0)  # the heaviest isotope it has
    if shift == 0:
        return None
    return shift, min(types[-1][1], (length - 1) // shift)


def label_shift(iso, types):
    """The rows the enrichment steps by: the shift of the last atom type's
    heaviest isotope, 1 when it has none above its lightest."""
    if not types:
        return 1
    abundances = iso[types[-1][0]]
    return max([1] + [i for i, a in enumerate(abundances) if a > 0])


def correct_purity(x, clamped, purity, shift, top):
    """Back substitution from the highest label isotopologue down, a negative
    result set to 0 and flagged; other rows as they are."""
    u = purity_matrix(purity, top)
    for j in range(top, -1, -1):
        v = (x[j * shift] - sum(u[j][i] * x[i * shift] for i in range(j + 1, top + 1))) / u[j][j]
        if v < 0:
            v = Fraction(0)
            clamped[j * shift] = 1
        x[j * shift] = v


def label_forward(x, purity, shift, top):
    """What the label isotopologues of x show at the tracer's purity."""
    y = list(x)
    u = purity_matrix(purity, top)
    for j in range(top + 1):
        y[j * shift] = sum(u[j][i] * x[i * shift] for i in range(j, top + 1))
    return y


def expected_rows(folder):
    iso, fragments, samples, blocks, igz, purity = read_fixture(folder)
    rows = []
    for identifier, records in blocks.items():
        for mass, length, types in fragments[identifier]:
            if (samples[0], identifier, 0) in BY_HAND:
                for q, s in enumerate(samples):
                    for u in range(length):
                        rows.append((s, identifier, str(mass), str(u), mass + u, records.get(mass + u, [0] * len(samples))[q], None))
                continue
            corrected_types = [(iso[name], n) for name, n in types[:-1] if n > 0 and len(iso[name]) > 1]
            model = [Fraction(1)] + [Fraction(0)] * (length - 1)
            for q, s in enumerate(samples):
                y = [records.get(mass + u, [Fraction(0)] * len(samples))[q] for u in range(length)]
                x = list(y)
                clamped = [0] * length
                for abundances, n in corrected_types:
                    p = pattern(n, abundances)
                    at = lambda d: p[d] if d < len(p) else Fraction(0)
                    for r in range(length):
                        divided = x[r] / at(0)
                        v = divided - sum(x[c] * at(r - c) for c in range(r)) / at(0)
                        if r > 0 and divided != 0 and v < 0:
                            v = Fraction(0)
                            clamped[r] = 1
                        x[r] = divided if r > 0 and divided == 0 else v
                labels = label_rows(iso, types, length) if purity is not None else None
                if labels is not None:
                    correct_purity(x, clamped, purity, *labels)
                if q == 0:
                    for abundances, n in corrected_types:
                        p = pattern(n, abundances)
                        model = [sum(model[t] * (p[r - t] if r - t < len(p) else 0) for t in range(r + 1))
                                 for r in range(length)]
                summed = [0] * length
                state = 0
                step = label_shift(iso, types)
                for u in range(0, length, step):
                    if x[u] <= 0 and state == 1:
                        break
                    tolerated = x[u] <= 0 and state > 1
                    if tolerated:
                        state -= 1
                    if x[u] > 0 and state == 0:
                        state = igz + 1
                    if state > 0 and not tolerated:
                        summed[u] = 1
                total = sum(x[u] for u in range(length) if summed[u])
                mean = None
                if types and total != 0:
                    mean = sum((u // step) * x[u] for u in range(length) if summed[u]) / (types[-1][1] * total)
                if not types:
                    summed = [0] * length
                area_sum = sum(y)
                x_sum = sum(x)
                shown = label_forward(x, purity, *labels) if labels is not None else x
                for u in range(length):
                    modelled = sum(model[u - c] * shown[c] for c in range(u + 1))
                    rows.append((s, identifier, str(mass), str(u), mass + u, y[u],
                                 (x[u], x[u] / x_sum if x_sum > 0 else None,
                                  (y[u] - modelled) / area_sum if area_sum != 0 else None,
                                  clamped[u], summed[u] if mean is not None else 0, mean)))
    return samples, rows


def close(text, value):
    if value is None:
        return text == "NA"
    got = float(text)
    return math.isclose(got, value, rel_tol=1e-9, abs_tol=1e-12 * max(1, abs(value)))


def check(folder):
    samples, rows = expected_rows(folder)
    # rows stand in the table's order (each block of these fixtures holds one
    # fragment): fragment by fragment, then per sample, then per isotopologue.
    lines = open(os.path.join(folder, "expected", "table.tsv")).read().split("\n")
    assert lines[-1] == "", "the table ends with a line end"
    assert lines[0] == ("sample\tmetabolite\tfragment\tisotopologue\tmass\tarea\tcorrected_area\t"
                        "isotopologue_fraction\tresiduum\tclamped\tin_enrichment\tmean_enrichment"), lines[0]
    body = [line.split("\t") for line in lines[1:-1]]
    failures = []
    if len(body) != len(rows):
        failures.append(f"{len(body)} rows, expected {len(rows)}")
    for got, want in zip(body, rows):
        s, identifier, fragment, u, mass, area, values = want
        where = f"{folder}: {s} {identifier} U={u}"
        if got[:4] != [s, identifier, fragment, u] or float(got[4]) != mass or not close(got[5], area):
            failures.append(f"{where}: {got[:6]}")
            continue
        if values is None:
            hand = BY_HAND[(s, identifier, int(u))]
            if tuple(g.lstrip("-") if g.endswith("nan") else g for g in got[6:]) != hand:
                failures.append(f"{where}: {got[6:]} != {hand}")
            continue
        x, fraction, residuum, clamped, summed, mean = values
        ok = close(got[6], x) and close(got[7], fraction) and close(got[8], residuum)
        ok = ok and got[9] == str(clamped) and got[10] == str(summed)
        ok = ok and close(got[11], None if mean is None else mean)
        if not ok:
            failures.append(f"{where}: {got[6:]} != {[float(v) if v is not None and not isinstance(v, int) else v for v in values]}")
    return failures


def convolve(a, b, length):
    return [sum(a[t] * b[r - t] for t in range(r + 1) if t < len(a) and r - t < len(b)) for r in range(length)]


def solve(matrix, values):
    """The exact solution of a square system, by Gaussian elimination."""
    n = len(values)
    rows = [list(matrix[r]) + [values[r]] for r in range(n)]
    for c in range(n):
        pivot = next(r for r in range(c, n) if rows[r][c] != 0)
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(n):
            if r != c and rows[r][c] != 0:
                f = rows[r][c] / rows[c][c]
                rows[r] = [a - f * b for a, b in zip(rows[r], rows[c])]
    return [rows[r][n] / rows[r][r] for r in range(n)]


def joint_formulation(folder, identifier, sample):
    """The square case solved the way a joint corrector does: column i of
    the matrix is the pattern of every atom type but the label, convolved i
    times with the purity vector (1 - P, P); measured = matrix * x. Where x
    is positive, it and its mean enrichment must be the program's."""
    iso, fragments, samples, blocks, _, purity = read_fixture(folder)
    (mass, length, types), = fragments[identifier]
    natural = [Fraction(1)]
    for name, n in types[:-1]:
        natural = convolve(natural, pattern(n, iso[name]), length)
    columns = []
    column = natural
    for i in range(length):
        columns.append(column)
        column = convolve(column, [1 - purity, purity], length)
    matrix = [[columns[c][r] for c in range(length)] for r in range(length)]
    q = samples.index(sample)
    x = solve(matrix, [blocks[identifier][mass + u][q] for u in range(length)])
    assert all(v > 0 for v in x), x
    mean = sum(u * v for u, v in enumerate(x)) / (types[-1][1] * sum(x))
    got = [line.split("\t") for line in open(os.path.join(folder, "expected", "table.tsv")).read().splitlines()
           if line.startswith(f"{sample}\t{identifier}\t")]
    failures = []
    for u, line in enumerate(got):
        if not close(line[6], x[u]) or not close(line[11], mean):
            failures.append(f"{folder}: joint solution, {sample} {identifier} U={u}: {line[6]} {line[11]} != "
                            f"{float(x[u])} {float(mean)}")
    if len(got) != length:
        failures.append(f"{folder}: {len(got)} table rows of {sample} {identifier}, expected {length}")
    return failures


def main(args):
    folders = args or [os.path.join(FIXTURES, name)
                       for name in ("tableWorkedExamples", "tableIgzSkips", "purityWorkedExamples")]
    failures = []
    for folder in folders:
        failures += check(folder)
    if not args:
        failures += joint_formulation(os.path.join(FIXTURES, "purityWorkedExamples"), "Ala", "s1")
    for f in failures:
        print(f)
    print(f"{len(failures)} difference(s) in {len(folders)} table(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
