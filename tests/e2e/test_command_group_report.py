"""index.html after several inputs, the group report, opened in headless Chromium and used with its mouse and
keys: a strip of points per metric with one point per run, hovering names the run and marks it everywhere, a
click opens its report; the search narrows the table, the strips and the lattice; ratings made with the keys are
exported as TSV and load back; names from outside stay text; and the time to first paint of a report of 2,000
runs is measured (and printed, not asserted)."""

import csv
import json
import os
import re
import shutil
import time
import unittest
import urllib.parse

import browser
import command_support
import synthetic_bold
from command_support import describe, needs_command, read_text, run_command
from harness import Workspace
from test_command_pages import needs_browser

ODD = "odd <img src=x onerror=window.pwned=1> & \"q'"  # a name HTML and the page's script must keep as text
SUBJECTS = ("01", "02", "03")


def page_runs(page):
    return page.evaluate("JSON.parse(document.getElementById('group-data').textContent).runs.map(r => r.name)")


def centre(page, selector):
    """The centre of the first element the selector finds, scrolled into view, in viewport pixels."""
    box = page.evaluate("(e => { e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
                        "return [r.left + r.width / 2, r.top + r.height / 2]; })(document.querySelector(%s))"
                        % json.dumps(selector))
    return box[0], box[1]


def wait_for(page, expression, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = page.evaluate(expression)
            if value:
                return value
        except RuntimeError:  # the page is being replaced
            pass
        time.sleep(0.05)
    raise AssertionError("not met in time: " + expression)


@needs_command
@needs_browser
class GroupReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        for i, subject in enumerate(SUBJECTS):
            func = w("ds", "sub-" + subject, "func")
            os.makedirs(func)
            command_support.save_nifti(os.path.join(func, "sub-%s_task-rest_bold.nii.gz" % subject),
                                       synthetic_bold.synthetic_values(seed=i + 1))
        command_support.save_nifti(w(ODD + ".nii.gz"), synthetic_bold.synthetic_values(seed=9))
        cls.ran = run_command(w(), "--out", "out", "ds", ODD + ".nii.gz")
        cls.index = w("out", "index.html")
        cls.names = ["sub-%s_task-rest_bold" % s for s in SUBJECTS] + [ODD + "_bold"]
        cls.folders = ["sub-%s/sub-%s_task-rest_bold" % (s, s) for s in SUBJECTS] + [ODD]
        rows = list(csv.reader(open(w("out", "group_bold.tsv"), encoding="utf-8"), delimiter="\t",
                               quoting=csv.QUOTE_NONE))
        cls.bold_header, cls.bold_rows = rows[0], rows[1:]

    def setUp(self):
        self.page = browser.Browser()
        self.addCleanup(self.page.close)
        self.page.open(self.index)

    def report_of(self, i):
        return self.workspace.path("out", self.folders[i], "report.html")

    def test_the_run_completes(self):
        self.assertEqual(self.ran.returncode, 0, describe(self.ran))
        self.assertEqual(page_runs(self.page), self.names)

    def test_every_metric_has_a_strip_with_a_point_per_run_that_has_a_value(self):
        strips = self.page.evaluate("Array.from(document.querySelectorAll('#strips svg'), s => "
                                    "[s.dataset.metric, Array.from(s.querySelectorAll('circle'), c => +c.dataset.run)])")
        metrics = self.bold_header[1:-1]
        self.assertEqual([s[0] for s in strips], metrics)
        for metric, runs in strips:
            with self.subTest(metric):
                column = self.bold_header.index(metric)
                expected = [i for i, row in enumerate(self.bold_rows) if row[column] != "n/a"]
                self.assertEqual(sorted(runs), expected)
        self.assertIn(["tsnr", [0, 1, 2, 3]], [[m, sorted(r)] for m, r in strips])

    def test_a_point_is_placed_by_its_value_between_the_strips_ends(self):
        # The smallest value at the left end, the largest at the right, the others in proportion.
        column = self.bold_header.index("tsnr")
        values = [float(row[column]) for row in self.bold_rows]
        xs = self.page.evaluate("Array.from(document.querySelectorAll('#strips svg[data-metric=tsnr] circle'), "
                                "c => [+c.dataset.run, c.cx.baseVal.valueInSpecifiedUnits])")
        low, high = min(values), max(values)
        for run, x in xs:
            self.assertAlmostEqual(x, 1 + 98 * (values[run] - low) / (high - low), places=1)

    def test_hovering_a_point_names_its_run_and_marks_it_in_every_strip_and_the_table(self):
        x, y = centre(self.page, "#strips svg[data-metric=gcor] circle[data-run='2']")
        self.page.move(x, y)
        wait_for(self.page, "!document.getElementById('tip').hidden")
        self.assertEqual(self.page.evaluate("document.getElementById('tip').textContent"), self.names[2])
        marked = self.page.evaluate("Array.from(document.querySelectorAll('circle.hover'), c => +c.dataset.run)")
        self.assertEqual(set(marked), {2})
        self.assertEqual(len(marked), len(self.bold_header) - 2 - self.bold_rows[2].count("n/a"))
        self.assertEqual(self.page.evaluate("Array.from(document.querySelectorAll('#runs tr.hover'), r => "
                                            "+r.dataset.run)"), [2])

    def test_clicking_a_point_opens_that_runs_report(self):
        for run in (1, 3):
            with self.subTest(run):
                self.page.open(self.index)
                x, y = centre(self.page, "#strips svg[data-metric=tsnr] circle[data-run='%d']" % run)
                self.page.click(x, y)
                url = "file://" + urllib.parse.quote(self.report_of(run))
                wait_for(self.page, "location.href === %s && document.readyState === 'complete'" % json.dumps(url))
                self.assertTrue(self.page.evaluate("document.title").startswith(ODD if run == 3 else "sub-"))

    def test_the_search_narrows_the_table_the_strips_and_the_lattice(self):
        cases = (("sub-02", [1]), ("SUB-0", [0, 1, 2]), ("task-rest sub-03", [2]), ("odd <img", [3]),
                 ("nothing of the kind", []), ("", [0, 1, 2, 3]))
        for text, expected in cases:
            with self.subTest(text):
                self.page.evaluate("(s => { s.value = %s; s.dispatchEvent(new Event('input')); })"
                                   "(document.getElementById('search'))" % json.dumps(text))
                rows = self.page.evaluate("Array.from(document.querySelectorAll('#runs tbody tr'))"
                                          ".filter(r => !r.hidden).map(r => +r.dataset.run)")
                self.assertEqual(sorted(rows), expected)
                shown = self.page.evaluate("Array.from(document.querySelectorAll('#strips svg[data-metric=tsnr] "
                                           "circle')).filter(c => getComputedStyle(c).display !== 'none')"
                                           ".map(c => +c.dataset.run)")
                self.assertEqual(sorted(shown), expected)
                tiles = self.page.evaluate("Array.from(document.querySelectorAll('#lattice .tile'))"
                                           ".filter(t => !t.hidden).map(t => +t.dataset.run)")
                self.assertEqual(sorted(tiles), expected)
                self.assertEqual(self.page.evaluate("document.getElementById('shown').textContent"),
                                 "%d of 4 runs" % len(expected))

    def test_a_rating_made_with_the_keys_is_in_the_exported_tsv_and_loads_back(self):
        downloads = self.workspace.path("downloads-%d" % os.getpid())
        os.makedirs(downloads, exist_ok=True)
        self.page.allow_downloads(downloads)
        x, y = centre(self.page, "#runs tbody tr[data-run='0'] td:nth-child(2)")
        self.page.click(x, y)  # selects the first run
        self.page.press("ArrowDown")
        self.page.press("3")  # the second run: bad
        self.page.press("ArrowDown")
        self.page.press("ArrowDown")
        self.page.press("1")  # the fourth: good
        self.page.press("ArrowDown")  # past the last: stays there
        self.page.press("2")  # the fourth again: doubtful instead
        cells = self.page.evaluate("Array.from(document.querySelectorAll('#runs tbody td.rating'), c => c.textContent)")
        self.assertEqual(cells, ["", "bad", "", "doubtful"])
        x, y = centre(self.page, "#export")
        self.page.click(x, y)
        path = os.path.join(downloads, "ratings.tsv")
        deadline = time.monotonic() + 20
        while not os.path.isfile(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        lines = read_text(path).split("\n")
        self.assertEqual(lines[0], "bids_name\trating\ttime")
        self.assertEqual(lines[-1], "")
        rows = [line.split("\t") for line in lines[1:-1]]
        self.assertEqual([r[:2] for r in rows], [[self.names[1], "bad"], [self.names[3], "doubtful"]])
        for row in rows:
            self.assertRegex(row[2], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        # Kept in the page's storage for its folder: there when the page is opened again.
        self.page.open(self.index)
        # A new page reads the storage the other one wrote once the browser has passed the write on,
        # which a loaded machine can delay a little.
        ratings = "Array.from(document.querySelectorAll('#runs tbody td.rating'), c => c.textContent)"
        wait_for(self.page, "JSON.stringify(%s) === %s" % (ratings, json.dumps(json.dumps(["", "bad", "", "doubtful"],
                                                                                      separators=(",", ":")))))
        self.assertEqual(self.page.evaluate(ratings), ["", "bad", "", "doubtful"])
        # Another folder's report has its own ratings; a file exported elsewhere loads into it.
        other = self.workspace.path("copy-%d" % os.getpid())
        shutil.copytree(self.workspace.path("out"), other)
        self.page.open(os.path.join(other, "index.html"))
        self.assertEqual(self.page.evaluate("Array.from(document.querySelectorAll('#runs tbody td.rating'), "
                                            "c => c.textContent)"), ["", "", "", ""])
        loaded = self.workspace.path("loaded.tsv")
        with open(loaded, "w", encoding="utf-8") as f:
            f.write("bids_name\trating\ttime\n%s\tgood\t2027-01-02T00:00:00.000Z\nsomeone-else_bold\tbad\tx\n"
                    "%s\tsplendid\tx\n" % (self.names[0], self.names[2]))
        self.page.set_files("#import", [loaded])
        wait_for(self.page, "document.getElementById('import-status').textContent")
        self.assertEqual(self.page.evaluate("document.getElementById('import-status').textContent"),
                         "1 ratings loaded, 2 lines left out")
        self.assertEqual(self.page.evaluate("Array.from(document.querySelectorAll('#runs tbody td.rating'), "
                                            "c => c.textContent)"), ["good", "", "", ""])

    def test_names_from_outside_stay_text(self):
        self.assertIsNone(self.page.evaluate("window.pwned"))
        self.assertEqual(self.page.evaluate("document.querySelectorAll('img[src=x], #runs img').length"), 0)
        self.assertEqual(self.page.evaluate("document.querySelector('#runs tbody tr[data-run=\"3\"] td a')"
                                            ".textContent"), ODD + ".nii.gz")
        self.assertEqual(self.page.evaluate("document.querySelector('#lattice .tile[data-run=\"3\"] span')"
                                            ".textContent"), ODD + "_bold")
        html = read_text(self.index)
        self.assertNotIn("<img src=x", html)
        self.assertIn("odd \\u003cimg src=x onerror=window.pwned=1\\u003e \\u0026", html)

    def test_the_lattice_shows_each_runs_carpet_in_the_tables_order(self):
        tiles = self.page.evaluate("Array.from(document.querySelectorAll('#lattice .tile'), t => "
                                   "[+t.dataset.run, t.querySelector('img') && t.querySelector('img').src])")
        self.assertEqual([t[0] for t in tiles], [0, 1, 2, 3])
        for run, src in tiles:
            self.assertEqual(urllib.parse.unquote(urllib.parse.urlparse(src).path),
                             self.workspace.path("out", self.folders[run], "quicklook.png"))
        # Sorting the table by a column sorts the lattice too.
        heads = self.page.evaluate("Array.from(document.querySelectorAll('#runs th'), h => h.textContent)")
        self.page.evaluate("document.querySelectorAll('#runs th button')[%d].click()" % heads.index("spikes"))
        order = self.page.evaluate("Array.from(document.querySelectorAll('#runs tbody tr'), r => +r.dataset.run)")
        self.assertEqual(self.page.evaluate("Array.from(document.querySelectorAll('#lattice .tile'), "
                                            "t => +t.dataset.run)"), order)


@needs_command
@needs_browser
class LargeGroupReport(unittest.TestCase):
    """A report of 2,000 runs, made from a real one by repeating its runs under new names."""

    RUNS = 2000

    def test_a_report_of_2000_runs_paints_with_every_point_and_row(self):
        import random
        workspace = Workspace(self.addCleanup)
        w = workspace.path
        for name in ("a", "b"):
            command_support.save_nifti(w(name + ".nii.gz"), synthetic_bold.synthetic_values(seed=ord(name)))
        ran = run_command(w(), "--out", "out", "a.nii.gz", "b.nii.gz")
        self.assertEqual(ran.returncode, 0, describe(ran))
        html = read_text(w("out", "index.html"))
        data_start = html.index('<script type="application/json" id="group-data">') + len(
            '<script type="application/json" id="group-data">')
        data_end = html.index("</script>", data_start)
        data = json.loads(html[data_start:data_end])
        body_start = html.index("<tbody>\n") + len("<tbody>\n")
        body_end = html.index("</tbody>")
        row = html[body_start:body_end].split("\n")[0]
        rng = random.Random(25)
        runs, rows = [], []
        for i in range(self.RUNS):
            run = dict(data["runs"][i % 2])
            run["name"] = "sub-%04d_task-rest_bold" % i
            run["values"] = [None if v is None else v * rng.uniform(0.5, 1.5) for v in run["values"]]
            runs.append(run)
            rows.append(re.sub(r'data-run="\d+"', 'data-run="%d"' % i, row))
        data["runs"] = runs
        large = (html[:body_start] + "\n".join(rows) + "\n" + html[body_end:data_start] +
                 json.dumps(data).replace("<", "\\u003c") + html[data_end:])
        with open(w("out", "large.html"), "w", encoding="utf-8") as f:
            f.write(large)
        with browser.Browser() as page:
            page.open(w("out", "large.html"))
            paint = wait_for(page, "(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime")
            loaded = page.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd")
            script = page.evaluate("[groupReportTiming.start, groupReportTiming.end]")
            self.assertEqual(page.evaluate("document.querySelectorAll('#runs tbody tr').length"), self.RUNS)
            counts = page.evaluate("Array.from(document.querySelectorAll('#strips svg'), s => "
                                   "s.querySelectorAll('circle').length)")
            with_values = [sum(1 for r in runs if r["values"][m] is not None) for m in range(len(data["metrics"]))]
            self.assertEqual(counts, with_values)
            self.assertEqual(page.evaluate("document.querySelectorAll('#lattice .tile').length"), self.RUNS)
        print("\nindex.html of %d runs (%d strips): first contentful paint %.0f ms; its script ran from %.0f to "
              "%.0f ms; the load event ended at %.0f ms" % (self.RUNS, len(counts), paint, script[0], script[1], loaded))


if __name__ == "__main__":
    command_support.main()
