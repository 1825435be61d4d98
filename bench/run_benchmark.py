#!/usr/bin/env python3
"""Whole-run benchmark of mervanto against the floor program.

Generates the experiment, runs mervanto once to learn how many numbers it
writes, then runs mervanto and the floor program alternately and prints, for
each, the median wall time and the peak resident memory, and the ratio of the
medians. Every mervanto run must end with status 0 and write the same bytes.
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="build folder with mervanto and the bench tools")
    parser.add_argument("--repeat", type=int, default=5, help="runs of each program (default 5)")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--identifiers", type=int, default=700)
    parser.add_argument("--masses", type=int, default=20)
    parser.add_argument("--fragments", type=int, default=4)
    parser.add_argument("--reference", help="another mervanto binary whose results must be the same bytes")
    parser.add_argument("--keep", help="folder to keep the experiment and results in")
    args = parser.parse_args()

    global MEASURE
    MEASURE = os.path.abspath(os.path.join(args.bin, "mervantoMeasure"))
    binary = os.path.abspath(os.path.join(args.bin, "mervanto"))
    floor = os.path.abspath(os.path.join(args.bin, "mervantoFloor"))
    generator = os.path.abspath(os.path.join(args.bin, "mervantoGenerateExperiment"))
    folder = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="mervanto-bench-")
    os.makedirs(folder, exist_ok=True)
    try:
        subprocess.run([generator, folder, "--runs", str(args.runs), "--identifiers", str(args.identifiers),
                        "--masses", str(args.masses), "--fragments", str(args.fragments)], check=True)
        size = os.path.getsize(os.path.join(folder, "input.txt"))
        config_size = os.path.getsize(os.path.join(folder, "corrconfig.cfg"))
        print(f"experiment: {args.runs} runs, {args.identifiers} identifiers of {args.masses} masses, "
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

        times = {"mervanto": [], "floor": []}
        memory = {"mervanto": 0, "floor": 0}
        for _ in range(args.repeat):
            for name, cmd in (("mervanto", command), ("floor", floor_command)):
                seconds, peak, status = run(cmd, folder)
                if status != 0:
                    sys.exit(f"{name} ended with status {status}")
                times[name].append(seconds)
                memory[name] = max(memory[name], peak)
            if result_digest(folder) != digest:
                sys.exit("mervanto wrote different results in two runs")

        print(f"numbers written: {count}; results sha256 {digest[:16]}"
              + (" (same as the reference)" if args.reference else ""))
        print(f"{'program':<10} {'median s':>9} {'min s':>7} {'max s':>7} {'peak MiB':>9}")
        for name in ("mervanto", "floor"):
            t = times[name]
            print(f"{name:<10} {statistics.median(t):9.3f} {min(t):7.3f} {max(t):7.3f} "
                  f"{memory[name] / 1024:9.1f}")
        ratio = statistics.median(times["mervanto"]) / statistics.median(times["floor"])
        print(f"ratio mervanto / floor (medians): {ratio:.2f}")
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
