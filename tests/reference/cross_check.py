#!/usr/bin/env python3
"""Cross-checks mervanto against an independent reference on random
well-formed experiments.

The reference is written from the description of the computation, not from
mervanto's code: the isotope pattern of tests/correction/reference_patterns.py
(exact rational powers rounded once to double, the multinomial expansion in
counter order), and below the lower-triangular correction with
the zero test and clamping, overlapping series corrected in place, further
zero rows past the block, the correction for the tracer's purity (in a
quarter or more of the cases: back substitution over the label isotopologues
with the matrix C(i, j) P^j (1 - P)^(i - j)), and the enrichment with the
-igz rule. A fifth of the fragments are labelled with 18O, whose label
isotopologues stand two rows apart: only those rows enter the enrichment,
row U counting U/2 labels. For every generated experiment the data lines of both result files
must be identical.

A third of the cases also run with --tracer-na, a third with --least-squares
(the options drawn apart from the experiment, which stays as it was). Their
fragments are computed in exact rational arithmetic by
tests/reference/peer_models.py (the label rows solved exactly; the
non-negative fit by the active-set method with exact sums, from the same
patterns of the other atom types), so they are compared within 1e-9 of the
series' total (and the six digits of the result files), not for identity.

A second run of the same experiment with --table writes the long table, which
is compared with one built here from the same reference: the areas each
fragment started from, the corrected values (the same doubles, so written as
the same shortest text), the clamping flags, the fractions of the corrected
series, the residual of the forward model (the convolution of the corrected
atom types' patterns, cut to the series, applied after the purity matrix),
the values that entered the
enrichment sums and the enrichment as a fraction. Names, masses, areas,
corrected values and flags must match exactly; fractions, residuals and
enrichments, summed here in another order, to 1e-12 relative (the residuals,
differences of nearly equal terms, to a bound scaled by those terms).

    cross_check.py <mervanto binary> [cases]
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "correction"))
from reference_patterns import pattern  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_models  # noqa: E402

ISOTOPES = {
    "H": [0.999885, 0.000115],
    "C": [0.9893, 0.0107],
    "N": [0.99636, 0.00364],
    "O": [0.99757, 0.00038, 0.00205],
    "Si": [0.92223, 0.04685, 0.03092],
    "S": [0.9499, 0.0075, 0.0425, 0.0, 0.0001],
    "P": [1.0],
}
LARGEST_COUNT = {1: 50, 2: 99, 3: 49, 5: 9}
TABLE_HEADER = ("sample\tmetabolite\tfragment\tisotopologue\tmass\tarea\tcorrected_area\t"
                "isotopologue_fraction\tresiduum\tclamped\tin_enrichment\tmean_enrichment")
EPSILON = 2.0 ** -52


def shortest(x):
    """x as the shortest text that reads back as the same double, in the
    fixed or the scientific form (exponent sign and at least two digits),
    whichever is shorter, fixed on a tie; repr gives the shortest digits."""
    if math.isnan(x):
        return "-nan" if math.copysign(1.0, x) < 0 else "nan"
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return sign + "0"
    _, digits, exponent = Decimal(repr(abs(x))).as_tuple()
    digits = "".join(map(str, digits)).lstrip("0")
    point = len(digits) + exponent  # the value is 0.digits * 10^point
    digits = digits.rstrip("0")
    e = point - 1
    scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + ("e-" if e < 0 else "e+") + "%02d" % abs(e)
    if point >= len(digits):
        fixed = digits + "0" * (point - len(digits))
    elif point > 0:
        fixed = digits[:point] + "." + digits[point:]
    else:
        fixed = "0." + "0" * -point + digits
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)


def convolve(a, b, length):
    """a * b cut to the first length entries."""
    return [sum(a[t] * b[r - t] for t in range(r + 1) if t < len(a) and r - t < len(b)) for r in range(length)]


def purity_matrix(purity, size):
    """U[j][i] = (C(i, j) * P^j) * (1 - P)^(i - j) in doubles, the powers of
    the double P and of the double 1 - P correctly rounded, for i, j < size."""
    heavy = [float(Fraction(purity) ** j) for j in range(size)]
    light = [float(Fraction(1.0 - purity) ** j) for j in range(size)]
    return [[float(math.comb(i, j)) * heavy[j] * light[i - j] if i >= j else 0.0 for i in range(size)]
            for j in range(size)]


class Near:
    """A value of a peers' model: within a tolerance of the exact one."""

    def __init__(self, value, scale):
        self.value, self.scale = value, scale


def exact_pattern(n, abundances):
    return [Fraction(p) for p in pattern(n, [float(a) for a in abundances])]


def expected_lines(fragments, blocks, runs, igz, purity=None, tracer_na=False, least_squares=False):
    """The data lines of the raw-data and atom-percent files, and the long
    table's rows: (the twelve columns, the scale of the residual's terms).
    With a purity, the label isotopologues of every series (rows 0, s, ...,
    n*s of the last atom type, n its count, s the shift of its heaviest
    isotope) are then corrected for it by back substitution from the highest
    down, a negative result set to 0."""
    raw, atom, table = [], [], []
    for identifier, records in blocks:
        touched = set()  # rows a peers' model wrote, which later fragments read as approximate
        first, last = records[0][0], records[-1][0]
        rows = {m: [0.0] * runs for m in range(first, last + 11)}
        for mass, values in records:
            rows[mass] = list(values)
        for mass in sorted(rows):
            matching = [f for f in fragments[identifier] if f[0] == mass]
            if not matching:
                continue
            fmass, length, types = matching[0]
            for m in range(mass, mass + length):
                rows.setdefault(m, [0.0] * runs)
            max_shift = 1 + sum(count * (len(ISOTOPES[name]) - 1) for name, count in types)
            size = max(max_shift, length)
            areas = [[rows[mass + r][q] for r in range(length)] for q in range(runs)]
            clamped = [[0] * length for _ in range(runs)]
            model = [1.0]
            label = ISOTOPES[types[-1][0]]
            s = max(i for i in range(len(label)) if label[i] > 0)
            n = types[-1][1]
            applies = n > 0 and s > 0 and s * n + 1 <= length
            peer = (tracer_na or least_squares) and applies
            approximate = peer or any(mass + r in touched for r in range(length))
            exact_types = [(name, count, ISOTOPES[name]) for name, count in types]
            exact_purity = Fraction(purity) if purity is not None else Fraction(1)
            fitted = least_squares and applies
            if fitted:
                m = peer_models.joint_matrix(exact_types, exact_purity, tracer_na, length, exact_pattern)
                for q in range(runs):
                    y = [Fraction(v) for v in areas[q]]
                    x, held = peer_models.fit_joint(m, y)
                    for r in range(length):
                        rows[mass + r][q] = Fraction(0)
                    for i in range(n + 1):
                        rows[mass + i * s][q] = x[i]
                        clamped[q][i * s] = held[i]
            for name, count in types[:-1] if not fitted else []:
                a = ISOTOPES[name]
                if count == 0 or len(a) == 1:
                    continue
                p = pattern(count, a)
                model = convolve(model, p, length)
                m_at = lambda r, c: p[r - c] if 0 <= r - c < len(p) else 0.0
                for q in range(runs):
                    for r in range(length):
                        v = rows[mass + r][q] / m_at(r, r)
                        if r > 0 and v != 0:
                            for c in range(r):
                                v = v - (rows[mass + c][q] * m_at(r, c)) / m_at(r, r)
                            if v < 0:
                                v = 0.0
                                clamped[q][r] = 1
                        rows[mass + r][q] = v
            label = ISOTOPES[types[-1][0]]
            s = max(i for i in range(len(label)) if label[i] > 0)
            top = min(types[-1][1], (length - 1) // s) if purity is not None and types[-1][1] > 0 and not peer else -1
            if tracer_na and applies and not fitted:
                for q in range(runs):
                    x = [rows[mass + u][q] for u in range(length)]
                    flags = clamped[q]
                    peer_models.solve_label_rows(exact_types[-1], exact_purity, x, flags)
                    for u in range(length):
                        rows[mass + u][q] = x[u]
            if peer:
                for r in range(length):
                    rows[mass + r] = [float(v) for v in rows[mass + r]]
                    touched.add(mass + r)
            u_matrix = purity_matrix(purity, top + 1) if top >= 0 else None
            for q in range(runs):
                for j in range(top, -1, -1):
                    total = 0.0
                    for i in range(j + 1, top + 1):
                        total = total + u_matrix[j][i] * rows[mass + i * s][q]
                    v = (rows[mass + j * s][q] - total) / u_matrix[j][j]
                    if v < 0:
                        v = 0.0
                        clamped[q][j * s] = 1
                    rows[mass + j * s][q] = v
            for r in range(length):
                if approximate:
                    scales = [math.fsum(abs(v) for v in areas[q]) for q in range(runs)]
                    raw.append((identifier, float(mass + r), [Near(v, scales[q]) for q, v in enumerate(rows[mass + r])]))
                else:
                    raw.append(" ".join([identifier, "%g" % float(mass + r)] + ["%g" % v for v in rows[mass + r]]))
            line = "%s %d" % (identifier, fmass)
            near_line = [identifier, str(fmass)]
            last_count = float(types[-1][1])
            for q in range(runs):
                total = weighted = 0.0
                summed = [0] * length
                state = 0
                for u in range(0, length, s) if not fitted else []:
                    v = rows[mass + u][q]
                    tolerated = False
                    if v <= 0 and state == 1:
                        break
                    if v <= 0 and state > 1:
                        state -= 1
                        tolerated = True
                    if v > 0 and state == 0:
                        state = igz + 1
                    if state > 0 and not tolerated:
                        total = total + v
                        weighted = weighted + v * (u // s)
                        summed[u] = 1
                if fitted:
                    label_rows = [rows[mass + i * s][q] for i in range(n + 1)]
                    total = sum(label_rows)
                    weighted = sum(i * v for i, v in enumerate(label_rows))
                    summed = [1 if u % s == 0 and u // s <= n else 0 for u in range(length)]
                percent = None if total == 0 else (weighted * 100) / (last_count * total)
                line += " NA" if percent is None else " %g%%" % percent
                near_line.append(None if percent is None else Near(percent, 1e4))
                x = [rows[mass + u][q] for u in range(length)]
                y = areas[q]
                x_sum, y_sum = math.fsum(x), math.fsum(y)
                shown = list(x)
                for j in range(top + 1):
                    shown[j * s] = math.fsum(u_matrix[j][i] * x[i * s] for i in range(j, top + 1))
                if fitted:
                    forward = [sum(m[u][i] * x[i * s] for i in range(n + 1)) for u in range(length)]
                elif peer:
                    forward = peer_models.tracer_na_model(exact_types, exact_purity, x, exact_pattern)
                for u in range(length):
                    terms = [model[u - c] * shown[c] for c in range(u + 1) if u - c < len(model)]
                    residuum = scale = None
                    if y_sum != 0:
                        if peer:
                            residuum, scale = float((Fraction(y[u]) - forward[u]) / Fraction(y_sum)), None
                        else:
                            residuum = (y[u] - math.fsum(terms)) / y_sum
                            scale = (abs(y[u]) + math.fsum(map(abs, terms))) / abs(y_sum)
                    corrected = Near(x[u], math.fsum(map(abs, y))) if approximate else shortest(x[u])
                    table.append((("r%d" % q, identifier, str(fmass), str(u), str(mass + u), shortest(y[u]),
                                   corrected, float(x[u] / x_sum) if 0 < x_sum < math.inf else None, residuum,
                                   str(clamped[q][u]), str(summed[u] if percent is not None else 0),
                                   None if percent is None else float(percent) / 100.0), scale))
            atom.append(tuple(near_line) if approximate else line)
    return raw, atom, table


def generate(rnd):
    runs = rnd.choice([1, 2, 3, 5])
    fragments, config = {}, "Generated fragments.\n//EndofCommentary//\n"
    blocks = []
    for i in range(rnd.randint(1, 3)):
        identifier = "Id%d" % i
        base = rnd.randint(100, 400)
        fragments[identifier] = []
        for _ in range(rnd.randint(1, 4)):
            mass = base + rnd.randint(0, 15)
            length = rnd.randint(1, 7)
            types = []
            for _ in range(rnd.randint(1, 4)):
                name = rnd.choice(sorted(ISOTOPES))
                types.append((name, rnd.randint(0, min(LARGEST_COUNT[len(ISOTOPES[name])], rnd.choice([6, 20, 99])))))
            types.append(("O", rnd.randint(1, 4)) if rnd.random() < 0.2 else ("C", rnd.randint(1, 8)))
            fragments[identifier].append((mass, length, types))
            config += "%s %d %d %d %d %s\n" % (identifier, mass, mass, length - 1, sum(c for _, c in types),
                                               " ".join("%s %d" % t for t in types))
        records = []
        for m in range(base - rnd.randint(0, 2), base + rnd.randint(5, 25)):
            if records and rnd.random() < 0.15:
                continue
            records.append((m, [float(rnd.choice([0, rnd.randint(1, 100000), rnd.randint(1, 100)])) for _ in range(runs)]))
        blocks.append((identifier, records))
    table = "Name Mass " + " ".join("r%d" % r for r in range(runs)) + " \n"
    for identifier, records in blocks:
        for mass, values in records:
            table += "%s %d %s\n" % (identifier, mass, " ".join("%d" % v for v in values))
    igz = rnd.choice([0, 0, 1, 2, -1])
    purity = rnd.choice([None, None, None, "0.99", "0.95", "0.5", "0.987654321", "1"])
    return fragments, config, blocks, table, runs, igz, purity


def close(text, value, scale):
    """A fraction, residual or enrichment: NA exactly, else a number within
    1e-12 relative, or for a residual 16 roundings of the terms it cancels."""
    if value is None:
        return text == "NA"
    if text == "NA":
        return False
    tolerance = 16 * EPSILON * scale if scale is not None else 1e-15
    return math.isclose(float(text), value, rel_tol=1e-12, abs_tol=tolerance)


def near(text, want):
    """A number of the program against a Near value: within 1e-9 of its
    scale, or of the six digits the result files write."""
    if want is None:
        return text == "NA"
    if text == "NA" or text.endswith("nan"):
        return False
    return abs(float(text) - float(want.value)) <= 1e-9 * want.scale + 5e-6 * abs(float(want.value))


def line_matches(got, want):
    """A data line of a result file against the reference's line: the same
    text, or for a fragment of a peers' model the same names and near numbers."""
    if isinstance(want, str):
        return got == want
    words = got.split(" ")
    if len(want) == 3 and isinstance(want[2], list):  # raw-data line
        identifier, mass, values = want
        return (len(words) == len(values) + 2 and words[0] == identifier and float(words[1]) == mass
                and all(near(w, v) for w, v in zip(words[2:], values)))
    return (len(words) == len(want) and words[:2] == list(want[:2])
            and all(near(w.rstrip("%"), v) for w, v in zip(words[2:], want[2:])))


def table_difference(lines, rows):
    """The first line of the long table that differs from the reference's
    rows, as a message, or None."""
    if not lines or lines[0] != TABLE_HEADER:
        return "header " + repr(lines[:1])
    if lines[-1] != "":
        return "no line end after the last line"
    body = lines[1:-1]
    if len(body) != len(rows):
        return "%d rows, reference %d" % (len(body), len(rows))
    for line, (want, scale) in zip(body, rows):
        got = line.split("\t")
        if isinstance(want[6], Near):
            # Where the exact value is 0, rounding decides whether the program
            # meets it from below (and flags it as clamped) or not.
            zero = float(want[6].value) == 0 and len(got) == 12 and float(got[6]) == 0
            approximate = (len(got) == 12 and got[:5] + got[10:11] == list(want[:5]) + list(want[10:11])
                           and (zero or got[9] == want[9])
                           and near(got[5], Near(float(want[5]), want[6].scale)) and near(got[6], want[6]) and near(got[7], None if want[7] is None else Near(want[7], 1))
                           and near(got[8], None if want[8] is None else Near(want[8], 1))
                           and near(got[11], None if want[11] is None else Near(want[11], 1)))
            if approximate:
                continue
            return "mervanto:  %s\n  reference: %s" % (line, "\t".join(
                w if isinstance(w, str) else "NA" if w is None else repr(float(w.value) if isinstance(w, Near) else w)
                for w in want))
        exact = list(want[:7]) + list(want[9:11])
        if (len(got) != 12 or got[:7] + got[9:11] != exact or not close(got[7], want[7], None)
                or not close(got[8], want[8], scale) or not close(got[11], want[11], None)):
            return "mervanto:  %s\n  reference: %s" % (line, "\t".join(
                w if isinstance(w, str) else "NA" if w is None else repr(w) for w in want))
    return None


def main():
    binary = os.path.abspath(sys.argv[1])
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    differing = 0
    for case in range(cases):
        fragments, config, blocks, table, runs, igz, purity = generate(random.Random(case))
        # The options from a generator of their own, so that each case's experiment stays as it was.
        draw = random.Random(1000003 * case + 7)
        tracer_na, least_squares = draw.random() < 1 / 3, draw.random() < 1 / 3
        work = tempfile.mkdtemp(prefix="mervanto-cross-")
        try:
            with open(os.path.join(work, "corrconfig.cfg"), "w") as f:
                f.write(config)
            with open(os.path.join(work, "isoconfig.cfg"), "w") as f:
                for name, a in ISOTOPES.items():
                    f.write("%s 1 %d %s\n" % (name, len(a), " ".join(repr(x) for x in a)))
            with open(os.path.join(work, "input.txt"), "w") as f:
                f.write(table)
            args = ((["--purity", purity] if purity else []) + (["--tracer-na"] if tracer_na else [])
                    + (["--least-squares"] if least_squares else []) + (["-igz", str(igz)] if igz else [])
                    + ["input.txt", "raw.txt", "atom.txt"])
            got = []
            # once as before, once writing the long table as well
            for options in ([], ["--table", "t.tsv"]):
                status = subprocess.run([binary] + options + args, cwd=work, stdout=subprocess.DEVNULL).returncode
                with open(os.path.join(work, "raw.txt")) as f:
                    got_raw = f.read().split("\n")[2:-1]
                with open(os.path.join(work, "atom.txt")) as f:
                    got_atom = f.read().split("\n")[2:-1]
                got.append((status, got_raw, got_atom))
            got_table = []
            if os.path.exists(os.path.join(work, "t.tsv")):
                with open(os.path.join(work, "t.tsv")) as f:
                    got_table = f.read().split("\n")
        finally:
            shutil.rmtree(work)
        raw, atom, rows = expected_lines(fragments, blocks, runs, igz, float(purity) if purity else None,
                                         tracer_na, least_squares)
        messages = []
        for (status, got_raw, got_atom), options in zip(got, ("", "--table ")):
            lines = list(zip(got_raw + got_atom, raw + atom))
            if (status != 0 or len(got_raw) != len(raw) or len(got_atom) != len(atom)
                    or not all(line_matches(mine, ref) for mine, ref in lines)):
                messages.append("case %d %s%sdiffers (exit status %d)" % (case, " ".join(args[:-3]) + " ", options,
                                                                           status))
                for mine, ref in lines:
                    if not line_matches(mine, ref):
                        messages.append("  mervanto:  " + mine + "\n  reference: " + repr(ref))
                        break
        difference = table_difference(got_table, rows)
        if difference:
            messages.append("case %d: the long table differs\n  %s" % (case, difference))
        if messages:
            differing += 1
            print("\n".join(messages))
    print("%d cases, %d differing" % (cases, differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
