#!/usr/bin/env python3
"""Writes a study of TBDMS fragments whose unlabelled samples are generated
from the fragments' true compositions (natural abundances convolved here, not
by mervanto), with a corrconfig.cfg in which some fragments are configured
wrongly: the fixture unlabelledControls.

  unlabelled_study.py FOLDER          write input.txt, corrconfig.cfg, isoconfig.cfg
  unlabelled_study.py --check FOLDER  exit 1 unless FOLDER holds exactly these files

A forgotten Si, S for Si and a fragment mass off by one move the unlabelled
pattern by several percentage points; a forgotten O, a carbon too few and a
label count off by one with the same carbons move it by less than one point
(or not at all), so --unlabelled cannot see them; the composition check of
the masses sees the first two (most fragments add up, so it is on).
"""
import math
import os
import sys

ISOTOPES = {
    "H": (1, [0.999885, 0.000115]),
    "N": (14, [0.99636, 0.00364]),
    "O": (16, [0.99757, 0.00038, 0.00205]),
    "S": (32, [0.9499, 0.0075, 0.0425, 0, 0.0001]),
    "Si": (28, [0.92223, 0.04685, 0.03092]),
    "C": (12, [0.9893, 0.0107]),
    "Clab": (12, [0.9893, 0.0107]),
}

# identifier, mass, true composition, the composition configured, what was changed
FRAGMENTS = [
    ("Ala", 260, "H 26 N 1 O 2 Si 2 C 8 Clab 3", None, "right"),
    ("Gly", 246, "H 24 N 1 O 2 Si 2 C 8 Clab 2", "H 24 N 1 O 2 Si 2 C 9 Clab 1", "label count off by one, same carbons"),
    ("Val", 288, "H 30 N 1 O 2 Si 2 C 8 Clab 5", "H 30 N 1 O 2 Si 1 C 8 Clab 5", "a forgotten Si"),
    ("Leu", 274, "H 32 N 1 O 1 Si 2 C 8 Clab 5", "H 32 N 1 Si 2 C 8 Clab 5", "a forgotten O"),
    ("Met", 320, "H 30 N 1 O 2 S 1 Si 2 C 8 Clab 5", None, "right"),
    ("Ser", 390, "H 40 N 1 O 3 Si 3 C 14 Clab 3", "H 40 N 1 O 3 Si 3 C 13 Clab 3", "a carbon too few"),
    ("Phe", 336, "H 30 N 1 O 2 Si 2 C 8 Clab 9", "H 30 N 1 O 2 Si 2 C 8 Clab 9", "the mass off by one"),
    ("Glu", 432, "H 42 N 1 O 4 Si 3 C 14 Clab 5", "H 42 N 1 O 4 S 3 C 14 Clab 5", "S for Si"),
    ("Asp", 418, "H 40 N 1 O 4 Si 3 C 14 Clab 4", None, "right"),
    ("Thr", 404, "H 42 N 1 O 3 Si 3 C 14 Clab 4", None, "right"),
    ("Pro", 286, "H 28 N 1 O 2 Si 2 C 8 Clab 5", None, "right"),
]
SAMPLES = ["unlab_1", "unlab_2", "unlab_3", "glc13C_1"]
TOTALS = [1.0e6, 7.5e5, 1.2e6, 9.0e5]


def parse(composition):
    words = composition.split()
    return [(words[i], int(words[i + 1])) for i in range(0, len(words), 2)]


def convolve(a, b):
    out = [0.0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


def pattern(composition):
    result = [1.0]
    for name, count in parse(composition):
        for _ in range(count):
            result = convolve(result, ISOTOPES[name][1])
    return result


def label_count(composition):
    return parse(composition)[-1][1]


def write_study(folder):
    files = {}
    lines = ["Compound Mass " + " ".join(SAMPLES) + " "]
    records = []
    for number, (identifier, mass, true, configured, _) in enumerate(FRAGMENTS):
        n = label_count(true)
        natural = pattern(true)
        rows = n + 4
        # The labelled sample: 40 % of its molecules carry one label.
        labelled = [0.6 * p for p in natural] + [0.0]
        for u, p in enumerate(natural):
            labelled[u + 1] += 0.4 * p
        for u in range(rows):
            values = []
            for s, total in enumerate(TOTALS):
                share = (natural if s < 3 else labelled)[u] if u < len(natural) else 0.0
                # A small, fixed departure per sample and row, as a real
                # measurement shows.
                noise = 1.0 + 0.004 * math.sin(1.7 * (number + 1) * (u + 1) + 2.3 * s)
                values.append("%.1f" % (total * share * noise))
            lines.append(f"{identifier} {mass + u} " + " ".join(values))
        composition = configured or true
        record_mass = mass + 1 if configured is not None and "mass off" in FRAGMENTS[number][4] else mass
        atoms = sum(count for _, count in parse(composition))
        records.append(f"{identifier} {record_mass} {record_mass} {label_count(composition)} {atoms} {composition}")
    files["input.txt"] = "\n".join(lines) + "\n"
    files["corrconfig.cfg"] = ("TBDMS fragments of a study with three unlabelled samples.\n//EndofCommentary//\n" +
                               "\n".join(records) + "\n")
    names = ["H", "N", "O", "S", "Si", "C", "Clab"]
    files["isoconfig.cfg"] = "".join(
        f"{name} {ISOTOPES[name][0]} {len(ISOTOPES[name][1])} " + " ".join(str(a) for a in ISOTOPES[name][1]) + "\n"
        for name in names)
    return files


def main(args):
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    folder = args[0]
    files = write_study(folder)
    for name, content in files.items():
        path = os.path.join(folder, name)
        if check:
            with open(path) as f:
                if f.read() != content:
                    print(f"{path} is not what {sys.argv[0]} writes; run it on the folder again")
                    return 1
        else:
            with open(path, "w") as f:
                f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
