#!/usr/bin/env python3
"""Runs workflow/Snakefile with two cores on the tables of tests/workflow/tables
(two good ones whose names share a stem, one that ends its run with a fatal
error) in a fresh temporary folder, and compares every table's files with a
direct run of the same binary in a folder of its own, byte for byte with the
title lines' time masked. Then: the merged study table, the failure named in
the output, a rerun that touches nothing, a repaired table that reruns alone,
and a refused table name.

Usage: run_workflow.py MERVANTO_BINARY

Exits 77 (skipped) when snakemake is missing, unless MERVANTO_REQUIRE_SNAKEMAKE
is set (scripts/test-all sets it: there install-deps has installed it)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SNAKEFILE = os.path.join(TOP, "workflow", "Snakefile")
CONFIGS = os.path.join(TOP, "tests", "configs", "standard")
GOOD = ["batch01.dat", "batch01.txt", "wide.txt"]
BROKEN = "batch02.txt"
IGZ = "1"
# The files of a run folder that the workflow adds to what mervanto writes.
ADDED = {"corrconfig.cfg", "isoconfig.cfg", "status", ".snakemake_timestamp"}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


TITLE = re.compile(rb"^(This file (?:is isotope corrected|was created) by mervanto\.exe v[0-9.]+ at )"
                   rb"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")


# The report names the run's start time in one element of its head.
REPORT_TIME = re.compile(rb'(<span id="start-time">)[^<]*(</span>)')


def mask_title_time(content):
    return REPORT_TIME.sub(rb"\1<time>\2", TITLE.sub(rb"\1<time>\n", content, count=1), count=1)


def files_below(folder):
    return {os.path.relpath(os.path.join(root, name), folder)
            for root, _, names in os.walk(folder) for name in names}


def mtimes_below(folder):
    return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in files_below(folder)}


def snakemake(work, binary, *extra):
    command = ["snakemake", "--cores", "2", "--snakefile", SNAKEFILE,
               "--config", f"mervanto={binary}", f"igz={IGZ}", *extra]
    done = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode(errors="replace")


def direct_run(binary, table, folder):
    """The run a user makes by hand: the table and the configuration files in
    one folder, the console text kept as the workflow keeps it."""
    os.makedirs(folder)
    for name in ("corrconfig.cfg", "isoconfig.cfg"):
        shutil.copyfile(os.path.join(CONFIGS, name), os.path.join(folder, name))
    with open(os.path.join(folder, "stdout.txt"), "wb") as out, \
            open(os.path.join(folder, "stderr.txt"), "wb") as err:
        status = subprocess.run([binary, "--report", "report.html", "--table", "table.tsv", "-igz", IGZ, table,
                                 "raw.txt", "atom.txt"],
                                cwd=folder, stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
    for name in ("corrconfig.cfg", "isoconfig.cfg"):
        os.remove(os.path.join(folder, name))
    return status


def compare_run(name, run, direct, status):
    recorded = read(os.path.join(run, "status")).decode()
    if recorded != f"{status}\n":
        fail(f"{name}: status file holds {recorded!r}, the direct run ended with {status}")
    for cfg in ("corrconfig.cfg", "isoconfig.cfg"):
        if read(os.path.join(run, cfg)) != read(os.path.join(CONFIGS, cfg)):
            fail(f"{name}: {cfg} is not a copy of the configuration file")
    written = files_below(run) - ADDED
    expected = files_below(direct)
    if written != expected:
        fail(f"{name}: the workflow kept {sorted(written)}, the direct run wrote {sorted(expected)}")
    for file in sorted(written & expected):
        if mask_title_time(read(os.path.join(run, file))) != mask_title_time(read(os.path.join(direct, file))):
            fail(f"{name}: {file} differs from the direct run's")


def expected_study(results_of):
    header = None
    lines = []
    for name in sorted(results_of):
        table = read(os.path.join(results_of[name], "table.tsv")).splitlines(keepends=True)
        header = header or table[0]
        lines += [name.encode() + b"\t" + line for line in table[1:]]
    return b"table\t" + header + b"".join(lines)


def write_wide_table(path):
    """A table of 500 samples whose compounds stand in six blocks each, so
    that its long table (some 3 MB) is merged in several pieces."""
    samples = 500
    lines = ["Compound Mass " + "".join(f"w{i} " for i in range(1, samples + 1))]
    for repeat in range(6):
        for compound, masses in (("Gly", range(218, 222)), ("Ala", list(range(232, 235)) + list(range(260, 264)))):
            for row, mass in enumerate(masses):
                values = [(1000003 * (i + 7 * row + 13 * repeat)) % 900001 + (row == 0) * 500000
                          for i in range(samples)]
                lines.append(f"{compound} {mass} " + " ".join(map(str, values)))
    with open(path, "w") as table:
        table.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    if shutil.which("snakemake") is None:
        if os.environ.get("MERVANTO_REQUIRE_SNAKEMAKE"):
            sys.exit("snakemake is missing (scripts/install-deps installs it)")
        print("snakemake is not installed; skipped")
        sys.exit(77)

    with tempfile.TemporaryDirectory(prefix="mervanto-workflow-") as work:
        tables = os.path.join(work, "tables")
        shutil.copytree(os.path.join(HERE, "tables"), tables)
        write_wide_table(os.path.join(tables, "wide.txt"))
        # A hidden file in the folder is no table.
        with open(os.path.join(tables, ".notes"), "w") as notes:
            notes.write("not a table\n")
        for name in ("corrconfig.cfg", "isoconfig.cfg"):
            shutil.copyfile(os.path.join(CONFIGS, name), os.path.join(work, name))
        results = os.path.join(work, "results")
        runs = os.path.join(results, "tables")

        status, output = snakemake(work, binary)
        if status == 0:
            fail("the workflow ended with status 0 although a table failed")
        failure = f"mervanto failed on 1 of 4 tables:\n  {BROKEN}: exit status 1; see results/tables/{BROKEN}/error.log"
        if failure not in output:
            fail(f"the output does not name the failed table as\n{failure}\n---- output:\n{output}")
        if not os.path.isdir(runs) or sorted(os.listdir(runs)) != sorted(GOOD + [BROKEN]):
            sys.exit(f"the workflow did not make one folder per table:\n{output}")

        for name in GOOD + [BROKEN]:
            direct = os.path.join(work, "direct", name)
            direct_status = direct_run(binary, os.path.join(tables, name), direct)
            if direct_status != (1 if name == BROKEN else 0):
                fail(f"the direct run of {name} ended with status {direct_status}")
            compare_run(name, os.path.join(runs, name), direct, direct_status)
        broken_log = os.path.join(runs, BROKEN, "error.log")
        if not os.path.exists(broken_log) or b"values (zeros?) missing" not in read(broken_log):
            fail(f"the error.log of {BROKEN} is not kept with its fatal error")

        study = os.path.join(results, "study.tsv")
        if read(study) != expected_study({name: os.path.join(runs, name) for name in GOOD}):
            fail("study.tsv is not the good tables' long tables with the table column")
        summary = f"table\tstatus\n{GOOD[0]}\t0\n{GOOD[1]}\t0\n{BROKEN}\t1\n{GOOD[2]}\t0\n".encode()
        if read(os.path.join(results, "status.tsv")) != summary:
            fail(f"status.tsv holds {read(os.path.join(results, 'status.tsv'))!r}")
        if os.path.exists(os.path.join(results, "all-passed")):
            fail("all-passed was written although a table failed")

        # The failure is recorded: a rerun runs no table again, rewrites
        # nothing and names the failure again.
        before = mtimes_below(results)
        status, output = snakemake(work, binary)
        if status == 0 or failure not in output:
            fail(f"the rerun ended with status {status} and did not name the failure again:\n{output}")
        if mtimes_below(results) != before:
            fail("the rerun changed files although nothing was out of date")

        # The repaired table runs again, alone; then everything has passed
        # and one more run does nothing.
        shutil.copyfile(os.path.join(tables, GOOD[1]), os.path.join(tables, BROKEN))
        status, output = snakemake(work, binary)
        if status != 0:
            fail(f"the run after the repair ended with status {status}:\n{output}")
        after = mtimes_below(results)
        for name in GOOD:
            prefix = os.path.join("tables", name) + os.sep
            if {k: v for k, v in after.items() if k.startswith(prefix)} != \
                    {k: v for k, v in before.items() if k.startswith(prefix)}:
                fail(f"the repair of {BROKEN} made {name} run again")
        if read(study) != expected_study({name: os.path.join(runs, name) for name in GOOD + [BROKEN]}):
            fail("study.tsv after the repair is not all four long tables")
        if read(os.path.join(runs, BROKEN, "status")) != b"0\n":
            fail(f"the repaired {BROKEN} did not run again")
        status, output = snakemake(work, binary)
        if status != 0 or mtimes_below(results) != after:
            fail(f"a run with everything up to date ended with status {status} or changed files:\n{output}")

        # A setting of a flag that is neither true nor false is refused before anything runs.
        status, output = snakemake(work, binary, "tracer_na=maybe", "--dry-run")
        if status == 0 or "tracer_na must be true or false, not 'maybe'" not in output:
            fail(f"tracer_na=maybe was not refused:\n{output}")

        # A name that a column of the study table cannot hold is refused
        # before anything runs.
        with open(os.path.join(tables, "bad\tname.txt"), "w") as bad:
            bad.write("Compound Mass s1 \n")
        status, output = snakemake(work, binary, "--dry-run")
        if status == 0 or "'bad\\tname.txt'" not in output:
            fail(f"a table name holding a tab was not refused:\n{output}")

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("workflow: all checks passed")


if __name__ == "__main__":
    main()
