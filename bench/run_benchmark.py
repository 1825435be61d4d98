#!/usr/bin/env python3
"""Whole-run benchmark of mervanto against the floor program.

Generates the experiment, runs mervanto once to learn how many numbers it
writes, then runs mervanto and the floor program alternately and prints, for
each, the median wall time and the peak resident memory, and the ratio of the
medians. Every mervanto run must end with status 0 and write the same bytes.

--shape names an experiment (the sizes can still be set one by one):
  large       500 runs x 700 identifiers x 20 masses (the default)
  fewruns     50 runs x 700 identifiers x 20 masses
  manyids     20 runs x 5 000 identifiers x 10 masses (20 000 fragment records)
  hugeconfig  10 runs x 20 000 identifiers x 5 masses (80 000 fragment records)
  all         every shape above, one after the other
--table also times runs that write the long table, whose other results must
be the same bytes as a plain run's; --purity P also times runs that correct
for the tracer purity P; --tracer-na and --least-squares also time runs with
those options (into files of their own) and print their ratios to a plain run.
--check also times `mervanto --check input.txt` on the same files, which must
end with status 0 or 1 (the generated series have early stops) and write no
file, and prints its ratio to the plain run.
be the same bytes as a plain run's.
--report also times runs that write the report (--report), whose other
results must be the same bytes as a plain run's, and prints the report's
size, the ratio of its run time to a plain run's and the time headless
Chromium takes to load the page and draw its first view (from the
navigation to the mark the page sets once heatmap, fragment view and events
table are drawn; tests/report/headless.py drives the browser).
--scaling doubles the identifiers at 10 runs and 5 masses (2 500 .. 20 000)
and prints the times, which must grow at most in proportion.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


MEASURE = None  # the launcher that times a command and reads its peak memory


def run(command, cwd):
    """Runs command in cwd; returns (seconds, peak resident KiB, status)."""
    with open(os.devnull, "wb") as quiet:
        line = subprocess.run([MEASURE] + command, cwd=cwd, stdout=subprocess.PIPE, stderr=quiet,
                              check=True).stdout.split()
    return float(line[0]), int(line[1]), int(line[2])


def result_digest(folder):
    """Digest of both result files without their first line (the run's time)."""
    digest = hashlib.sha256()
    for name in ("raw.txt", "atom.txt", "error.log"):
        digest.update(name.encode() + b"\0")
        with open(os.path.join(folder, name), "rb") as f:
            if name != "error.log":
                f.readline()
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()


def numbers_written(folder):
    """Numbers in both result files: every token after the heads but the identifier."""
    count = 0
    for name in ("raw.txt", "atom.txt"):
        with open(os.path.join(folder, name), "rb") as f:
            for index, line in enumerate(f):
                if index >= 2:
                    count += max(len(line.split()) - 1, 0)
    return count


SHAPES = {
    "large": (500, 700, 20),
    "fewruns": (50, 700, 20),
    "manyids": (20, 5000, 10),
    "hugeconfig": (10, 20000, 5),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="build folder with mervanto and the bench tools")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each program (default 5)")
    parser.add_argument("--shape", choices=sorted(SHAPES) + ["all"], help="a named experiment")
    parser.add_argument("--scaling", action="store_true", help="the identifier-doubling table")
    parser.add_argument("--runs", type=int)
    parser.add_argument("--identifiers", type=int)
    parser.add_argument("--masses", type=int)
    parser.add_argument("--fragments", type=int, default=4)
    parser.add_argument("--reference", help="another mervanto binary whose results must be the same bytes")
    parser.add_argument("--purity", metavar="P",
                        help="also time runs that correct for the tracer purity P and their ratio to the floor")
    parser.add_argument("--tracer-na", action="store_true",
                        help="also time runs with --tracer-na and their ratio to plain runs")
    parser.add_argument("--least-squares", action="store_true",
                        help="also time runs with --least-squares and their ratio to plain runs")
    parser.add_argument("--table", action="store_true",
                        help="also time runs that write the long table (--table) and their ratio to plain runs")
    parser.add_argument("--check", action="store_true",
                        help="also time mervanto --check on the same files and its ratio to plain runs")
    parser.add_argument("--report", action="store_true",
                        help="also time runs that write the report (--report), its size and its load in Chromium")
    parser.add_argument("--keep", help="folder to keep the experiment and results in")
    args = parser.parse_args()

    global MEASURE
    MEASURE = os.path.abspath(os.path.join(args.bin, "mervantoMeasure"))
    if args.scaling:
        rows = []
        for identifiers in (2500, 5000, 10000, 20000):
            rows.append((identifiers,) + measure(args, 10, identifiers, 5))
        print(f"{'identifiers':>11} {'mervanto s':>10} {'floor s':>8} {'ratio':>6} {'time / previous':>16}")
        previous = None
        for identifiers, mine, floor_time in rows:
            growth = f"{mine / previous:.2f}" if previous else "-"
            print(f"{identifiers:>11} {mine:10.3f} {floor_time:8.3f} {mine / floor_time:6.2f} {growth:>16}")
            previous = mine
        return
    shapes = sorted(SHAPES, key=lambda name: list(SHAPES).index(name)) if args.shape == "all" else [args.shape or "large"]
    for name in shapes:
        runs, identifiers, masses = SHAPES[name]
        runs = args.runs if args.runs and args.shape != "all" else runs
        identifiers = args.identifiers if args.identifiers and args.shape != "all" else identifiers
        masses = args.masses if args.masses and args.shape != "all" else masses
        print(f"shape {name}:")
        measure(args, runs, identifiers, masses)


def measure(args, runs, identifiers, masses):
    """Runs one experiment; returns the median times of mervanto and the floor."""
    binary = os.path.abspath(os.path.join(args.bin, "mervanto"))
    floor = os.path.abspath(os.path.join(args.bin, "mervantoFloor"))
    generator = os.path.abspath(os.path.join(args.bin, "mervantoGenerateExperiment"))
    folder = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="mervanto-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        subprocess.run([generator, folder, "--runs", str(runs), "--identifiers", str(identifiers),
                        "--masses", str(masses), "--fragments", str(args.fragments)], check=True)
        size = os.path.getsize(os.path.join(folder, "input.txt"))
        config_size = os.path.getsize(os.path.join(folder, "corrconfig.cfg"))
        print(f"experiment: {runs} runs, {identifiers} identifiers of {masses} masses, "
              f"{args.fragments} fragments each; input {size / 1e6:.1f} MB, corrconfig.cfg "
              f"{config_size / 1e3:.0f} kB")

        command = [binary, "input.txt", "raw.txt", "atom.txt"]
        if args.reference:
            _, _, status = run([os.path.abspath(args.reference)] + command[1:], folder)
            if status != 0:
                sys.exit(f"the reference binary ended with status {status}")
            expected = result_digest(folder)
        _, _, status = run(command, folder)
        if status != 0:
            sys.exit(f"mervanto ended with status {status}; see {folder}/error.log")
        digest = result_digest(folder)
        if args.reference and digest != expected:
            sys.exit("mervanto's results differ from the reference binary's")
        count = numbers_written(folder)
        floor_command = [floor, "input.txt", "floor.out", str(count)]
        run(floor_command, folder)

        programs = [("mervanto", command), ("floor", floor_command)]
        if args.table:
            programs.append(("--table", [binary, "--table", "table.tsv"] + command[1:]))
        if args.purity:
            # Other numbers than the plain run's, so into files of their own.
            programs.append(("--purity", [binary, "--purity", args.purity, "input.txt", "raw-purity.txt",
                                          "atom-purity.txt"]))
        for option, wanted in (("--tracer-na", args.tracer_na), ("--least-squares", args.least_squares)):
            if wanted:
                programs.append((option, [binary, option, "input.txt", "raw" + option + ".txt",
                                          "atom" + option + ".txt"]))
        if args.check:
            # The check runs between the plain runs, so both meet the machine alike.
            programs.append(("--check", [binary, "--check", "input.txt"]))
        if args.report:
            programs.append(("--report", [binary, "--report", "report.html"] + command[1:]))
        times = {name: [] for name, _ in programs}
        memory = {name: 0 for name, _ in programs}
        for _ in range(args.repeat):
            for name, cmd in programs:
                files_before = sorted(os.listdir(folder))
                seconds, peak, status = run(cmd, folder)
                # The generated intensities clamp here and there, so the
                # check may report early stops (status 1); it must not fail.
                if status != 0 and not (name == "--check" and status == 1):
                    sys.exit(f"{name} ended with status {status}")
                if name == "--check" and sorted(os.listdir(folder)) != files_before:
                    sys.exit("mervanto --check created or removed a file")
                times[name].append(seconds)
                memory[name] = max(memory[name], peak)
            if result_digest(folder) != digest:
                sys.exit("mervanto wrote different results in two runs")

        print(f"numbers written: {count}; results sha256 {digest[:16]}"
              + (" (same as the reference)" if args.reference else ""))
        print(f"{'program':<10} {'median s':>9} {'min s':>7} {'max s':>7} {'peak MiB':>9}")
        for name, _ in programs:
            t = times[name]
            print(f"{name:<10} {statistics.median(t):9.3f} {min(t):7.3f} {max(t):7.3f} "
                  f"{memory[name] / 1024:9.1f}")
        ratio = statistics.median(times["mervanto"]) / statistics.median(times["floor"])
        print(f"ratio mervanto / floor (medians): {ratio:.2f}")
        if args.table:
            table_size = os.path.getsize(os.path.join(folder, "table.tsv"))
            print(f"ratio mervanto --table / mervanto (medians): "
                  f"{statistics.median(times['--table']) / statistics.median(times['mervanto']):.2f}; "
                  f"table {table_size / 1e6:.1f} MB")
        if args.purity:
            print(f"ratio mervanto --purity {args.purity} / floor (medians): "
                  f"{statistics.median(times['--purity']) / statistics.median(times['floor']):.2f}")
        for option, wanted in (("--tracer-na", args.tracer_na), ("--least-squares", args.least_squares)):
            if wanted:
                print(f"ratio mervanto {option} / mervanto (medians): "
                      f"{statistics.median(times[option]) / statistics.median(times['mervanto']):.2f}")
        if args.check:
            print(f"ratio mervanto --check / mervanto (medians): "
                  f"{statistics.median(times['--check']) / statistics.median(times['mervanto']):.2f}")
        if args.report:
            report_size = os.path.getsize(os.path.join(folder, "report.html"))
            print(f"ratio mervanto --report / mervanto (medians): "
                  f"{statistics.median(times['--report']) / statistics.median(times['mervanto']):.2f}; "
                  f"report {report_size / 1e6:.1f} MB")
            measure_report_load(os.path.join(folder, "report.html"), args.repeat)
        return statistics.median(times["mervanto"]), statistics.median(times["floor"])
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


def measure_report_load(path, repeat):
    """Loads the report in headless Chromium repeat times (a fresh tab each)
    and prints the median time to its first view: the browser's own mark
    (milliseconds since the navigation began) and the wall time seen here."""
    import time
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "report"))
    import headless
    marks, walls = [], []
    with headless.Browser() as browser:
        for _ in range(max(repeat, 1)):
            page = browser.open_page()
            start = time.monotonic()
            page.send("Page.navigate", {"url": "file://" + os.path.abspath(path)})
            # Until the navigation has made the new document there is none to ask.
            mark = page.wait_for("document.documentElement && document.documentElement.dataset.firstView",
                                 timeout=120)
            walls.append(time.monotonic() - start)
            marks.append(float(mark) / 1000)
            problems = page.problems("file://" + os.path.abspath(path))
            if problems:
                sys.exit(f"the report's page reported problems: {problems}")
            page.send("Page.close")
    print(f"report first view in headless Chromium (medians of {len(marks)}): "
          f"{statistics.median(marks):.2f} s by the page's mark, {statistics.median(walls):.2f} s wall")


if __name__ == "__main__":
    main()
