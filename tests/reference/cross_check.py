#!/usr/bin/env python3
"""Cross-checks mervanto against an independent reference on random
well-formed experiments.

The reference is written from the description of the computation, not from
mervanto's code: the isotope pattern of tests/correction/reference_patterns.py
(exact rational powers rounded once to double, the multinomial expansion in
counter order), and below the lower-triangular correction with
the zero test and clamping, overlapping series corrected in place, further
zero rows past the block, and the enrichment with the -igz rule. For every
generated experiment the data lines of both result files must be identical.

    cross_check.py <mervanto binary> [cases]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "correction"))
from reference_patterns import pattern  # noqa: E402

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


def expected_lines(fragments, blocks, runs, igz):
    raw, atom = [], []
    for identifier, records in blocks:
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
            for name, count in types[:-1]:
                a = ISOTOPES[name]
                if count == 0 or len(a) == 1:
                    continue
                p = pattern(count, a)
                m_at = lambda r, c: p[r - c] if 0 <= r - c < len(p) else 0.0
                for q in range(runs):
                    for r in range(length):
                        v = rows[mass + r][q] / m_at(r, r)
                        if r > 0 and v != 0:
                            for c in range(r):
                                v = v - (rows[mass + c][q] * m_at(r, c)) / m_at(r, r)
                            if v < 0:
                                v = 0.0
                        rows[mass + r][q] = v
            for r in range(length):
                raw.append(" ".join([identifier, "%g" % float(mass + r)] + ["%g" % v for v in rows[mass + r]]))
            line = "%s %d" % (identifier, fmass)
            last_count = float(types[-1][1])
            for q in range(runs):
                total = weighted = 0.0
                state = 0
                for u in range(length):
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
                        weighted = weighted + v * u
                line += " NA" if total == 0 else " %g%%" % ((weighted * 100.0) / (last_count * total))
            atom.append(line)
    return raw, atom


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
            types.append(("C", rnd.randint(1, 8)))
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
    return fragments, config, blocks, table, runs, igz


def main():
    binary = os.path.abspath(sys.argv[1])
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    differing = 0
    for case in range(cases):
        fragments, config, blocks, table, runs, igz = generate(random.Random(case))
        work = tempfile.mkdtemp(prefix="mervanto-cross-")
        try:
            with open(os.path.join(work, "corrconfig.cfg"), "w") as f:
                f.write(config)
            with open(os.path.join(work, "isoconfig.cfg"), "w") as f:
                for name, a in ISOTOPES.items():
                    f.write("%s 1 %d %s\n" % (name, len(a), " ".join(repr(x) for x in a)))
            with open(os.path.join(work, "input.txt"), "w") as f:
                f.write(table)
            args = [binary] + (["-igz", str(igz)] if igz else []) + ["input.txt", "raw.txt", "atom.txt"]
            status = subprocess.run(args, cwd=work, stdout=subprocess.DEVNULL).returncode
            with open(os.path.join(work, "raw.txt")) as f:
                got_raw = f.read().split("\n")[2:-1]
            with open(os.path.join(work, "atom.txt")) as f:
                got_atom = f.read().split("\n")[2:-1]
        finally:
            shutil.rmtree(work)
        raw, atom = expected_lines(fragments, blocks, runs, igz)
        if status != 0 or got_raw != raw or got_atom != atom:
            differing += 1
            print("case %d differs (exit status %d)" % (case, status))
            for mine, ref in zip(got_raw + got_atom, raw + atom):
                if mine != ref:
                    print("  mervanto:  " + mine + "\n  reference: " + ref)
                    break
    print("%d cases, %d differing" % (cases, differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
