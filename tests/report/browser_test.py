#!/usr/bin/env python3
"""The report in a real browser: runs mervanto on the fixture reportEvents
(clamped values, values skipped under -igz, an identifier not in
corrconfig.cfg, names with markup in them), loads its report in headless
Chromium and checks that

  - the page loads with no JavaScript error, console error or warning, no
    failed request and no request at all for anything but the page itself;
  - the heatmap holds one cell per fragment and sample, and pointing at each
    cell shows its fragment, its sample and its enrichment exactly as the
    atom-percent file writes it; the sample names stand above the columns,
    every cell (at least 12 px wide) shows its value to one decimal in drawn
    text, and the colours follow the chosen scale: the run's range (its
    lowest and highest value at the ends of the legend's scale) or 0-100 %;
  - every warning of the run (the lines of error.log that begin with
    "Warning") is an event with its text;
  - clicking a heatmap row, and picking a fragment from the searchable list,
    draws that fragment's measured and corrected bars (two per isotopologue
    and sample);
  - the events table lists every clamped value of the table, every value the
    run skipped under -igz (as error.log names them) and the identifier that
    was not configured, and a row opens its fragment; a clamped value's
    detail gives its size as a share of the measured series.

A table of 61 samples with long names gets rotated column names and no
values in its cells. Then it runs the example (examples/, with --report in front of its
arguments), checks that its page loads cleanly too and writes a screenshot
of it; last, every end-to-end fixture without a setup file is run with
--report in front of its arguments, and each page it leaves must load
without a problem and draw its first view (or be the page of a fatal error).

    browser_test.py MERVANTO TESTS_DIR EXAMPLES_DIR SCREENSHOT.png
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def prepare(case_dir, configs_dir, work):
    """Copies the configuration files the case names, then the case's own files."""
    if os.path.exists(os.path.join(case_dir, "configs")):
        with open(os.path.join(case_dir, "configs")) as f:
            shared = os.path.join(configs_dir, f.read().strip())
        for name in os.listdir(shared):
            shutil.copy(os.path.join(shared, name), work)
    for name in os.listdir(case_dir):
        path = os.path.join(case_dir, name)
        if os.path.isfile(path) and name not in ("args", "configs"):
            shutil.copy(path, work)


def run_mervanto(binary, args, work):
    done = subprocess.run([binary] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"mervanto {' '.join(args)} ended with status {done.returncode}:\n{done.stdout.decode(errors='replace')}")


def read_atom_percent(path):
    """(sample names, [(identifier, mass, [texts])]) of an atom-percent file."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    samples = lines[1].split()[2:]
    rows = []
    for line in lines[2:]:
        words = line.split()
        if words:
            rows.append((words[0], words[1], words[2:]))
    return samples, rows


def read_table(path):
    with open(path, encoding="utf-8") as f:
        head, *lines = [line.split("\t") for line in f.read().splitlines()]
    return [dict(zip(head, line)) for line in lines]


def igz_skips(path):
    """(identifier, mass, run) of every value error.log says was skipped under -igz."""
    skips = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "The value was ignored due to igz > 0." in line:
                words = line.split()
                skips.append((words[words.index("identifier") + 1], int(words[words.index("mass") + 1]),
                              int(words[words.index("run") + 1].rstrip("."))))
    return skips


def load(page, path):
    """Loads the page and waits for its first view; a page that reports a
    problem before it ends the test at once, naming the problem."""
    url = "file://" + os.path.abspath(path)
    page.navigate(url)
    deadline = time.monotonic() + 30
    while not page.evaluate("document.documentElement.dataset.firstView"):
        if page.problems(url) or time.monotonic() > deadline:
            sys.exit(f"the page {path} drew no first view: {page.problems(url)}")
        time.sleep(0.05)
    return url


def test_fixture(browser, binary, tests_dir):
    case = os.path.join(tests_dir, "fixtures", "reportEvents")
    work = tempfile.mkdtemp(prefix="mervanto-report-")
    try:
        prepare(case, os.path.join(tests_dir, "configs"), work)
        with open(os.path.join(case, "args")) as f:
            args = f.read().split("\n")[:-1]
        run_mervanto(binary, args, work)
        samples, rows = read_atom_percent(os.path.join(work, "atom.txt"))
        table = read_table(os.path.join(work, "table.tsv"))
        page = browser.open_page()
        url = load(page, os.path.join(work, "report.html"))

        # The heatmap: one cell per fragment and sample, each with its value.
        cells = page.evaluate("Number(document.getElementById('heatmap-scroll').dataset.cells)")
        check(cells == len(rows) * len(samples), f"heatmap cells {cells}, expected {len(rows)} x {len(samples)}")
        check(page.evaluate("mervantoReport.cells") == cells, "the page's own cell count differs")
        for f, (identifier, mass, values) in enumerate(rows):
            for s, sample in enumerate(samples):
                x, y = page.evaluate(f"mervantoReport.cellCentre({f}, {s})")
                page.mouse("mouseMoved", x, y)
                shown = page.evaluate("(t => t.hidden ? null : t.textContent)(document.getElementById('tooltip'))")
                expected = f"{identifier} {mass} \u00b7 {sample}: {values[s]}"
                check(shown == expected, f"tooltip of cell {f}, {s}: {shown!r}, expected {expected!r}")

        # The column names, the values drawn in the cells and their width.
        names = page.evaluate("[...document.querySelectorAll('#heatmap-scroll .column-label')].map(e => e.textContent)")
        check(names == samples, f"column names {names}, expected {samples}")
        check_cell_values(page, rows, samples)
        check_scale_choice(page, rows, samples)

        # Clicking a row of the heatmap opens that fragment with its bars.
        def lengths_of(identifier, mass):
            return len([r for r in table if r["metabolite"] == identifier and r["fragment"] == mass]) // len(samples)

        last = len(rows) - 1
        x, y = page.evaluate(f"mervantoReport.cellCentre({last}, 0)")
        page.click(x, y)
        page.wait_for(f"document.getElementById('fragment-view').dataset.fragment === '{last}'", 10)
        bars = page.evaluate("document.querySelectorAll('#fragment-view rect.bar').length")
        expected_bars = 2 * lengths_of(rows[last][0], rows[last][1]) * len(samples)
        check(bars == expected_bars, f"clicked fragment draws {bars} bars, expected {expected_bars}")
        check(page.evaluate("document.getElementById('fragment-view').dataset.bars") == str(expected_bars),
              "the view's bar count differs from its bars")
        heights = page.evaluate("[...document.querySelectorAll('#fragment-view rect.bar')]"
                                ".map(r => Number(r.getAttribute('height')))")
        check(max(heights) > 10, f"the bars have no height: {heights}")

        # The searchable list: a search for the first identifier leaves its
        # fragments, picking one draws it.
        page.evaluate(f"(s => {{ s.value = {rows[0][0]!r}; s.dispatchEvent(new Event('input')); }})"
                      "(document.getElementById('fragment-search'))")
        options = page.evaluate("[...document.getElementById('fragment-list').options].map(o => o.textContent)")
        check(options == [f"{i} {m}" for i, m, _ in rows if rows[0][0].lower() in i.lower() or
                          rows[0][0].lower() in m], f"search kept {options}")
        page.evaluate("(l => { l.value = l.options[0].value; l.dispatchEvent(new Event('change')); })"
                      "(document.getElementById('fragment-list'))")
        page.wait_for("document.getElementById('fragment-view').dataset.fragment === '0'", 10)
        bars = page.evaluate("document.querySelectorAll('#fragment-view rect.bar').length")
        check(bars == 2 * lengths_of(rows[0][0], rows[0][1]) * len(samples), f"picked fragment draws {bars} bars")

        # The events table.
        events = page.evaluate("[...document.querySelectorAll('#events tbody tr')]"
                               ".map(r => [...r.cells].map(c => c.textContent))")
        listed = {tuple(e[:5]) for e in events}
        clamped = [r for r in table if r["clamped"] == "1"]
        check(len(clamped) > 0, "the fixture has no clamped value")
        for r in clamped:
            row = ("clamped", r["metabolite"], r["fragment"], r["sample"], "M+" + r["isotopologue"])
            check(row in listed, f"clamped value {row} not listed")
        shares = [e[5] for e in events if e[0] == "clamped"]
        check(all(re.fullmatch(r"set to 0 from -[0-9]+\.[0-9]{2} % of the measured series|"
                               r"set to 0 from below 0, less than 0\.01 % of the measured series", d) for d in shares)
              and any("from -" in d for d in shares), f"clamped details {shares}")
        skips = igz_skips(os.path.join(work, "error.log"))
        check(len(skips) > 0, "the fixture has no igz skip")
        for identifier, mass, run in skips:
            first = [m for i, m, _ in rows if i == identifier]
            fragment = max(m for m in first if int(m) <= mass)
            row = ("igz skip", identifier, fragment, samples[run - 1], f"M+{mass - int(fragment)}")
            check(row in listed, f"igz skip {row} not listed")
        with open(os.path.join(work, "input.txt"), encoding="utf-8") as f:
            unlisted = f.read().split("\n")[5].split(" ")[0]
        check(any(e[0] == "not configured" and e[1] == unlisted for e in events),
              f"the identifier {unlisted!r} is not listed as not configured")
        # Every residuum above 1 % of the measured sum, by the table.
        residuals = [r for r in table if r["residuum"] != "NA" and abs(float(r["residuum"])) > 0.01]
        check(len(residuals) > 0, "the fixture has no residuum above 1 %")
        for r in residuals:
            row = ("residuum", r["metabolite"], r["fragment"], r["sample"], "M+" + r["isotopologue"])
            check(row in listed, f"residuum {row} not listed")
        with open(os.path.join(work, "error.log"), encoding="utf-8") as f:
            warnings = [line.rstrip("\n") for line in f if line.startswith("Warning")]
        check(len(warnings) > 0, "the fixture's run logs no warning")
        for text in warnings:
            check(["warning", "", "", "", "", text] in events, f"the warning {text!r} is not an event")
        check(len(events) == len(clamped) + len(skips) + len(residuals) + len(warnings) + 1,
              f"the events table holds {len(events)} rows: {events}")
        # A row opens its fragment.
        page.evaluate("document.querySelector('#events tbody tr[data-fragment=\"1\"]').click()")
        page.wait_for("document.getElementById('fragment-view').dataset.fragment === '1'", 10)
        # Sorting by sample puts the rows in the order of their samples.
        page.evaluate("document.querySelector('#events th[data-key=\"3\"]').click()")
        sorted_samples = page.evaluate("[...document.querySelectorAll('#events tbody tr')].map(r => r.cells[3].textContent)")
        order = [""] + samples
        check(sorted_samples == sorted(sorted_samples, key=order.index), f"sorted by sample: {sorted_samples}")

        # Names with markup stay text: no element came of them.
        check(page.evaluate("document.querySelectorAll('img').length") == 0, "a name became an element")
        check(page.evaluate("document.scripts.length") == 2, "a name became a script")
        problems = page.problems(url)
        check(not problems, f"the page reported problems: {problems}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cell_width(page):
    return page.evaluate("(c => c.getBoundingClientRect().width / Number(document.getElementById('heatmap-scroll')"
                         ".dataset.columns))(document.querySelector('#heatmap-scroll canvas.cells'))")


def check_cell_values(page, rows, samples):
    """Every cell shows its value to one decimal (NA as NA) in drawn text."""
    for f, (_, _, values) in enumerate(rows):
        for s in range(len(samples)):
            text = page.evaluate(f"mervantoReport.cellText({f}, {s})")
            expected = values[s] if values[s] == "NA" else f"{float(values[s].rstrip('%')):.1f}"
            check(text == expected, f"cell {f}, {s} shows {text!r}, expected {expected!r}")
            ink = page.evaluate(f"mervantoReport.cellPixels({f}, {s}).ink")
            check(ink > 0, f"cell {f}, {s} holds no drawn text")
    check(cell_width(page) >= 12, f"cells are {cell_width(page)} px wide")


def check_scale_choice(page, rows, samples):
    """The run's range puts its lowest and highest value at the ends of the
    legend's scale; 0-100 % puts each value at its share of 100."""
    numbers = [(float(v.rstrip("%")), f, s) for f, (_, _, values) in enumerate(rows)
               for s, v in enumerate(values) if v != "NA"]
    low, high = min(numbers), max(numbers)

    def legend_colour(x):
        return page.evaluate(f"mervantoReport.scaleColour({x})")

    def cell_colour(f, s):
        return page.evaluate(f"mervantoReport.cellPixels({f}, {s}).colour")

    check(cell_colour(low[1], low[2]) == legend_colour(0), "the lowest value is not at the scale's start")
    check(cell_colour(high[1], high[2]) == legend_colour(255), "the highest value is not at the scale's end")
    page.evaluate("(c => { c.value = 'percent'; c.dispatchEvent(new Event('change')); })"
                  "(document.getElementById('heatmap-scale'))")
    ends = page.evaluate("[document.getElementById('legend-low').textContent,"
                         " document.getElementById('legend-high').textContent]")
    check(ends == ["0%", "100%"], f"the 0-100 % scale is labelled {ends}")
    for value, f, s in (low, high):
        at = round(min(100.0, max(0.0, value)) / 100 * 255)
        check(cell_colour(f, s) == legend_colour(at), f"{value} % is not drawn at {at} of 255 on the 0-100 % scale")
    page.evaluate("(c => { c.value = 'range'; c.dispatchEvent(new Event('change')); })"
                  "(document.getElementById('heatmap-scale'))")
    check(cell_colour(high[1], high[2]) == legend_colour(255), "the run's range did not come back")


def test_wide_table(browser, binary, tests_dir):
    """61 samples with long names: the names rotated, no values in the cells,
    which are at least 12 px wide."""
    work = tempfile.mkdtemp(prefix="mervanto-wide-")
    try:
        prepare(os.path.join(tests_dir, "fixtures", "reportEvents"), os.path.join(tests_dir, "configs"), work)
        samples = [f"glucose_13C_replicate_{i:02}" for i in range(1, 62)]
        lines = ["Name Mass " + " ".join(samples) + " "]
        for mass, base in ((218, 1000), (219, 300), (220, 40)):
            lines.append(f"Gly {mass} " + " ".join(str(base + 7 * i) for i in range(len(samples))))
        with open(os.path.join(work, "input.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        run_mervanto(binary, ["--report", "report.html", "input.txt", "raw.txt", "atom.txt"], work)
        page = browser.open_page()
        url = load(page, os.path.join(work, "report.html"))
        names = page.evaluate("[...document.querySelectorAll('#heatmap-scroll .column-label')].map(e => e.textContent)")
        check(names == samples, f"the wide table's column names are {names[:3]}...")
        check(page.evaluate("document.querySelector('#heatmap-scroll .heat-columns').classList.contains('rotated')"),
              "the wide table's column names are not rotated")
        check(page.evaluate("mervantoReport.cellText(0, 0)") is None, "61 samples show values in their cells")
        check(page.evaluate("mervantoReport.cellPixels(0, 60).ink") == 0, "a cell of 61 samples holds text")
        check(cell_width(page) >= 12, f"the wide table's cells are {cell_width(page)} px wide")
        problems = page.problems(url)
        check(not problems, f"the wide table's page reported problems: {problems}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def screenshot_example(browser, binary, examples_dir, screenshot):
    work = tempfile.mkdtemp(prefix="mervanto-example-")
    try:
        for name in ("input.txt", "corrconfig.cfg", "isoconfig.cfg"):
            shutil.copy(os.path.join(examples_dir, name), work)
        with open(os.path.join(examples_dir, "args")) as f:
            args = f.read().split("\n")[:-1]
        run_mervanto(binary, ["--report", "report.html"] + args, work)
        page = browser.open_page()
        url = load(page, os.path.join(work, "report.html"))
        check(page.evaluate("Number(document.getElementById('fragment-view').dataset.bars)") > 0,
              "the example's first view draws no bars")
        problems = page.problems(url)
        check(not problems, f"the example's page reported problems: {problems}")
        os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
        page.screenshot(screenshot)
        print("screenshot of the example's report:", screenshot)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def sweep_fixtures(browser, binary, tests_dir):
    """Every fixture's page (with its own report option replaced) loads cleanly."""
    fixtures = os.path.join(tests_dir, "fixtures")
    page = browser.open_page()
    pages = 0
    for case in sorted(os.listdir(fixtures)):
        case_dir = os.path.join(fixtures, case)
        if os.path.exists(os.path.join(case_dir, "setup")):
            continue
        with open(os.path.join(case_dir, "args")) as f:
            args = f.read().split("\n")[:-1]
        if args[:1] in (["--check"], ["--help"], ["--version"]):
            continue
        if "--report" in args[:4]:
            at = args.index("--report")
            del args[at:at + 2]
        work = tempfile.mkdtemp(prefix="mervanto-sweep-")
        try:
            prepare(case_dir, os.path.join(tests_dir, "configs"), work)
            subprocess.run([binary, "--report", "sweep-report.html"] + args, cwd=work,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            path = os.path.join(work, "sweep-report.html")
            if not os.path.exists(path) or os.path.getsize(path) == 0:
                continue
            url = "file://" + path
            since = len(browser.events)
            page.navigate(url)
            deadline = time.monotonic() + 10
            drawn = ""
            while not drawn and time.monotonic() < deadline and not page.problems(url, since):
                drawn = page.evaluate("document.documentElement.dataset.firstView ||"
                                      " (document.getElementById('fatal') ? 'fatal' : '')")
                if not drawn:
                    time.sleep(0.02)
            check(drawn and not page.problems(url, since),
                  f"the report of {case} drew no first view: {page.problems(url, since)}")
            pages += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    check(pages > 50, f"only {pages} fixtures left a report")
    print(f"the reports of {pages} fixtures loaded cleanly")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    binary, tests_dir, examples_dir, screenshot = (os.path.abspath(a) for a in sys.argv[1:])
    with headless.Browser() as browser:
        test_fixture(browser, binary, tests_dir)
        test_wide_table(browser, binary, tests_dir)
        screenshot_example(browser, binary, examples_dir, screenshot)
        sweep_fixtures(browser, binary, tests_dir)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("the report passed every check in headless Chromium")


if __name__ == "__main__":
    main()
