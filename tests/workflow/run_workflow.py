#!/usr/bin/env python3
"""Runs workflow/Snakefile with two cores on the tables of tests/workflow/tables
(two good ones whose names share a stem, one that ends its run with a fatal
error) in a fresh temporary folder, and compares every table's files with a
direct run of the same binary in a folder of its own, byte for byte with the
title lines' time masked. Then: the merged study table, the failure named in
the output, a rerun that touches nothing, a `touch` that reruns nothing, a
table changed under an older time that reruns alone, a killed run (recorded
as killed, left out of the study table, named, and run again alone at the next
invocation), a repaired table that reruns alone, a table symlink pointed at
another file that reruns alone, a configuration file changed under an older
time that reruns every table, and a refused table name. The workflow runs
mervanto through a wrapper that kills itself, as the system's out-of-memory
killer would, when the table named in the file kill-table is run.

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
    """The modification times of the results; the cache of the digests is left
    out, since a touch renews the times it keeps."""
    return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in files_below(folder)
            if name != ".digests.json"}


def snakemake(work, binary, *extra):
    command = ["snakemake", "--cores", "2", "--snakefile", SNAKEFILE,
               "--config", f"mervanto={binary}", f"igz={IGZ}", *extra]
    done = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode(errors="replace")


# An old time, long before any run, for files changed behind the workflow's back.
OLD_TIME_NS = 946684800 * 10**9


def write_wrapper(work, binary):
    """The binary the workflow runs: mervanto itself, unless the table (the
    third argument from the end) is named in work/kill-table."""
    wrapper = os.path.join(work, "mervanto-or-kill")
    flag = os.path.join(work, "kill-table")
    with open(wrapper, "w") as script:
        script.write("#!/bin/sh\n"
                     "table=; before=; last=\n"
                     "for arg; do table=$before; before=$last; last=$arg; done\n"
                     f"if [ -f '{flag}' ] && [ \"$(basename -- \"$table\")\" = \"$(cat '{flag}')\" ]; then\n"
                     "    kill -KILL $$\n"
                     "fi\n"
                     f"exec '{binary}' \"$@\"\n")
    os.chmod(wrapper, 0o755)
    return wrapper, flag


def runs_changed(before, after):
    """The tables whose run folders hold other files or times."""
    names = {name.split(os.sep)[1] for name in set(before) | set(after) if name.startswith("tables" + os.sep)}
    prefix = lambda name: os.path.join("tables", name) + os.sep
    return sorted(name for name in names
                  if {k: v for k, v in before.items() if k.startswith(prefix(name))}
                  != {k: v for k, v in after.items() if k.startswith(prefix(name))})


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
        wrapper, kill_flag = write_wrapper(work, binary)

        status, output = snakemake(work, wrapper)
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
        status, output = snakemake(work, wrapper)
        if status == 0 or failure not in output:
            fail(f"the rerun ended with status {status} and did not name the failure again:\n{output}")
        if mtimes_below(results) != before:
            fail("the rerun changed files although nothing was out of date")

        # Newer times alone change nothing.
        for path in [os.path.join(tables, name) for name in GOOD + [BROKEN]] + \
                [os.path.join(work, "corrconfig.cfg"), os.path.join(work, "isoconfig.cfg")]:
            os.utime(path)
        status, output = snakemake(work, wrapper)
        if status == 0 or failure not in output or mtimes_below(results) != before:
            fail(f"a touch of every table and configuration file made something run again:\n{output}")

        # A table changed under an older time runs again, alone, and its run
        # is killed: recorded as killed, left out of the study table, named.
        killed = GOOD[0]
        shutil.copyfile(os.path.join(tables, GOOD[1]), os.path.join(tables, killed))
        os.utime(os.path.join(tables, killed), ns=(OLD_TIME_NS, OLD_TIME_NS))
        with open(kill_flag, "w") as flag:
            flag.write(killed)
        status, output = snakemake(work, wrapper)
        after = mtimes_below(results)
        if runs_changed(before, after) != [killed]:
            fail(f"the changed {killed} ran again with {runs_changed(before, after)}:\n{output}")
        killed_line = f"  {killed}: killed by signal 9 (exit status 137); it runs again at the next invocation"
        if status == 0 or f"mervanto failed on 2 of 4 tables:\n{killed_line}" not in output:
            fail(f"the kill of {killed} is not named:\n{output}")
        killed_summary = f"table\tstatus\n{killed}\tkilled\n{GOOD[1]}\t0\n{BROKEN}\t1\n{GOOD[2]}\t0\n".encode()
        if read(os.path.join(results, "status.tsv")) != killed_summary:
            fail(f"status.tsv after the kill holds {read(os.path.join(results, 'status.tsv'))!r}")
        if read(study) != expected_study({name: os.path.join(runs, name) for name in GOOD[1:]}):
            fail("study.tsv after the kill is not the other good tables' long tables")

        # The killed table runs again at the next invocation, alone; the
        # table that failed for a reason of its own stays failed.
        os.remove(kill_flag)
        status, output = snakemake(work, wrapper)
        before = mtimes_below(results)
        if runs_changed(after, before) != [killed] or read(os.path.join(runs, killed, "status")) != b"0\n":
            fail(f"the killed {killed} did not run again alone ({runs_changed(after, before)}):\n{output}")
        if status == 0 or failure not in output or killed_line in output:
            fail(f"the run after the kill did not name the failure alone:\n{output}")
        if read(study) != expected_study({name: os.path.join(runs, name) for name in GOOD}):
            fail("study.tsv after the killed table's rerun is not the good tables' long tables")

        # The repaired table runs again, alone; then everything has passed
        # and one more run does nothing.
        shutil.copyfile(os.path.join(tables, GOOD[1]), os.path.join(tables, BROKEN))
        status, output = snakemake(work, wrapper)
        if status != 0:
            fail(f"the run after the repair ended with status {status}:\n{output}")
        after = mtimes_below(results)
        if runs_changed(before, after) != [BROKEN]:
            fail(f"the repair of {BROKEN} ran {runs_changed(before, after)}")
        if read(study) != expected_study({name: os.path.join(runs, name) for name in GOOD + [BROKEN]}):
            fail("study.tsv after the repair is not all four long tables")
        if read(os.path.join(runs, BROKEN, "status")) != b"0\n":
            fail(f"the repaired {BROKEN} did not run again")
        status, output = snakemake(work, wrapper)
        if status != 0 or mtimes_below(results) != after:
            fail(f"a run with everything up to date ended with status {status} or changed files:\n{output}")

        # A table that is a symlink pointed at another file with an older
        # time runs again, alone.
        elsewhere = os.path.join(work, "elsewhere.txt")
        shutil.copyfile(os.path.join(HERE, "tables", "batch01.dat"), elsewhere)
        os.utime(elsewhere, ns=(OLD_TIME_NS, OLD_TIME_NS))
        os.remove(os.path.join(tables, GOOD[1]))
        os.symlink(elsewhere, os.path.join(tables, GOOD[1]))
        status, output = snakemake(work, wrapper)
        before = mtimes_below(results)
        if status != 0 or runs_changed(after, before) != [GOOD[1]]:
            fail(f"the table symlink pointed elsewhere ran {runs_changed(after, before)}:\n{output}")

        # A configuration file changed under an older time runs every table again.
        with open(os.path.join(work, "corrconfig.cfg"), "ab") as cfg:
            cfg.write(b"\n")
        os.utime(os.path.join(work, "corrconfig.cfg"), ns=(OLD_TIME_NS, OLD_TIME_NS))
        status, output = snakemake(work, wrapper)
        after = mtimes_below(results)
        if status != 0 or runs_changed(before, after) != sorted(GOOD + [BROKEN]):
            fail(f"the changed corrconfig.cfg ran {runs_changed(before, after)}:\n{output}")

        # A setting of a flag that is neither true nor false is refused before anything runs.
        status, output = snakemake(work, wrapper, "tracer_na=maybe", "--dry-run")
        if status == 0 or "tracer_na must be true or false, not 'maybe'" not in output:
            fail(f"tracer_na=maybe was not refused:\n{output}")

        # A name that a column of the study table cannot hold is refused
        # before anything runs.
        with open(os.path.join(tables, "bad\tname.txt"), "w") as bad:
            bad.write("Compound Mass s1 \n")
        status, output = snakemake(work, wrapper, "--dry-run")
        if status == 0 or "'bad\\tname.txt'" not in output:
            fail(f"a table name holding a tab was not refused:\n{output}")

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("workflow: all checks passed")


if __name__ == "__main__":
    main()
