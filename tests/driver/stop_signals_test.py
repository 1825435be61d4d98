#!/usr/bin/env python3
"""Stops runs with SIGTERM, SIGINT and SIGHUP while they wait for more input
from a named pipe, after their first blocks (with --table, right after many
blocks whose table lines the table's threads still format; and with the
signal sent twice), and checks that error.log and standard error end with
the stop message, that it stands there once, and that the process died by
that very signal. The run is known to wait once error.log names the unknown
identifier written after the blocks: the line after it is never sent. The
check, which keeps no error.log, is stopped once it has read every byte sent
(the pipe holds none unread) and writes the message to standard error only.

Usage: stop_signals_test.py MERVANTO_BINARY"""
import array
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIGS = os.path.join(os.path.dirname(HERE), "configs", "standard")
SAMPLES = 200
MARKER = b"was not found in the corrconfig.cfg!"
# A bound on the wait for the run to reach the marker, so that a broken run
# ends the test instead of hanging it; no result depends on it.
PATIENCE_SECONDS = 120

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def blocks(repeats):
    """The first line and repeats blocks of both configured compounds."""
    lines = ["Compound Mass " + "".join(f"s{i} " for i in range(1, SAMPLES + 1))]
    for repeat in range(repeats):
        for compound, masses in (("Gly", range(218, 222)), ("Ala", range(260, 264))):
            for row, mass in enumerate(masses):
                values = [(7919 * (i + 3 * row + repeat)) % 90001 + (row == 0) * 50000 for i in range(SAMPLES)]
                lines.append(f"{compound} {mass} " + " ".join(map(str, values)))
    return ("\n".join(lines) + "\n").encode()


def unread_bytes(pipe):
    """The bytes written to the pipe that its reader has not read yet."""
    count = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return count[0]


def stop_run(binary, signal_number, arguments, repeats, twice):
    name = f"{signal.Signals(signal_number).name}, {' '.join(arguments) or 'no options'}, {repeats} blocks" + \
        (", sent twice" if twice else "")
    with tempfile.TemporaryDirectory(prefix="mervanto-stop-") as work:
        for config in ("corrconfig.cfg", "isoconfig.cfg"):
            shutil.copyfile(os.path.join(CONFIGS, config), os.path.join(work, config))
        os.mkfifo(os.path.join(work, "input.txt"))
        # The stop signals as a shell started in the foreground gets them.
        restore = lambda: [signal.signal(s, signal.SIG_DFL) for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)]
        check = arguments[:1] == ["--check"]
        files = ["input.txt"] if check else ["input.txt", "raw.txt", "atom.txt"]
        run = subprocess.Popen([binary, *arguments, *files], cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=restore)
        log = os.path.join(work, "error.log")
        with open(os.path.join(work, "input.txt"), "wb") as pipe:
            pipe.write(blocks(repeats))
            # Unknown: logged at once; the run then waits for the next line.
            pipe.write(b"Unknown 100 " + b"1 " * SAMPLES + b"\n")
            pipe.flush()
            deadline = time.monotonic() + PATIENCE_SECONDS
            waiting = (lambda: unread_bytes(pipe) == 0) if check else \
                (lambda: MARKER in (open(log, "rb").read() if os.path.exists(log) else b""))
            while not waiting():
                if run.poll() is not None or time.monotonic() > deadline:
                    run.kill()
                    run.wait()
                    fail(f"{name}: the run ended or did not reach the unknown identifier")
                    return
                time.sleep(0.01)
            run.send_signal(signal_number)
            if twice:
                run.send_signal(signal_number)
            err = run.stderr.read()
            status = run.wait()
        message = f"The run was stopped by signal {signal_number}; the result files are incomplete!\n".encode()
        if status != -signal_number:
            fail(f"{name}: the process ended with {status}, not by signal {signal_number}")
        if check:
            if os.path.exists(log):
                fail(f"{name}: the check wrote error.log")
        elif not open(log, "rb").read().endswith(MARKER + b" The line has been ignored.\n" + message):
            written = open(log, "rb").read()
            fail(f"{name}: error.log does not end with the marker and the stop message:\n{written[-300:]!r}")
        if not err.endswith(message) or err.count(message) != 1:
            fail(f"{name}: standard error does not end with the stop message once:\n{err[-300:]!r}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        stop_run(binary, signal_number, [], 1, False)
        # Enough blocks that the table's threads still have lines to format.
        stop_run(binary, signal_number, ["--table", "table.tsv", "--report", "report.html"], 300, True)
    stop_run(binary, signal.SIGINT, ["--check"], 20, False)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("stop signals: all checks passed")


if __name__ == "__main__":
    main()
