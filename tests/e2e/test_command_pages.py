"""The pages of `qualmira run`, opened in headless Chromium: report.html in each output folder (its picture
loaded, its tables, its links, every outside text shown as it is) and index.html in --out after several
inputs (one row each, sorted by a click on a heading); index.html is replaced only when --out's marker
lists it as the command's own."""

import os
import shutil
import unittest
import urllib.parse

import browser
import command_support
from command_support import Folder, describe, needs_command, nibabel_data, png_pixels, png_size, run_command
from harness import Workspace
import test_command_pictures

ODD = "odd <b>&\"quote'"  # a name with every character that HTML gives a meaning to


def needs_browser(cls):
    """Natively the browser is part of the machine (scripts/setup.sh installs it): its absence fails."""
    def check(self):
        self.assertIsNotNone(browser.chromium(), "chromium is not on PATH; scripts/setup.sh installs it")
    cls.test_the_browser_is_there = check
    return cls


def linked_files(page):
    """The files the page's links and images lead to, as paths (every one a file: URL without a host)."""
    urls = page.evaluate("Array.from(document.querySelectorAll('a[href], img[src]'), e => e.href || e.src)")
    paths = []
    for url in urls:
        parsed = urllib.parse.urlparse(url)
        assert parsed.scheme == "file" and not parsed.netloc, url
        paths.append(urllib.parse.unquote(parsed.path))
    return paths


@needs_command
@needs_browser
class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        command_support.save_nifti(w("artifact.nii"), test_command_pictures.artifact_values())
        shutil.copy(nibabel_data("functional.nii"), w(ODD + ".nii"))
        cls.completed = run_command(cls.workspace.root, "--out", "out", "artifact.nii", ODD + ".nii")
        cls.artifact = Folder(w("out", "artifact"))
        cls.odd = Folder(w("out", ODD))
        cls.seen = {}
        if browser.chromium() is None:
            return
        with browser.Browser() as page:
            for name, folder in (("artifact", cls.artifact), ("odd", cls.odd)):
                page.open(folder.file("report.html"))
                cls.seen[name] = {
                    "title": page.evaluate("document.title"),
                    "heading": page.evaluate("document.querySelector('h1').textContent"),
                    "image": page.evaluate("(i => [i.complete, i.naturalWidth, i.naturalHeight])"
                                           "(document.getElementById('quicklook'))"),
                    "volumes": page.evaluate("Array.from(document.querySelectorAll('#volumes tbody tr'),"
                                             " r => Array.from(r.cells, c => c.textContent))"),
                    "heading cells": page.evaluate("Array.from(document.querySelectorAll('#volumes th'),"
                                                   " c => c.textContent)"),
                    "folded": page.evaluate("!document.querySelector('details').open"),
                    "settings": page.evaluate("Array.from(document.querySelectorAll('table.facts tr'),"
                                              " r => [r.cells[0].textContent, r.cells[1].textContent])"),
                    "links": linked_files(page),
                    "link texts": page.evaluate("Array.from(document.querySelectorAll('#files a'),"
                                                " a => a.textContent)"),
                    "scripts": page.evaluate("document.scripts.length"),
                    "box": page.evaluate("(r => [r.left, r.top, r.width])(document.getElementById('quicklook')"
                                         ".getBoundingClientRect())"),
                }
                if name == "artifact":
                    cls.screenshot = page.screenshot()
            page.open(w("out", "index.html"))
            cells = "Array.from(document.querySelectorAll('#runs tbody tr'), r => Array.from(r.cells, c => c.textContent))"
            cls.index_rows = page.evaluate(cells)
            cls.index_links = linked_files(page)
            cls.index_sorted = []
            cls.index_heading = page.evaluate("Array.from(document.querySelectorAll('#runs th'), h => h.textContent)")
            tsnr = cls.index_heading.index("median_tsnr")
            for column in (tsnr, tsnr, 0):
                page.evaluate("document.querySelectorAll('#runs th button')[%d].click()" % column)
                cls.index_sorted.append(page.evaluate(cells))

    def test_run_completes_and_says_where_the_index_is(self):
        self.assertEqual(self.completed.returncode, 0, describe(self.completed))
        self.assertIn("Their index: out/index.html", self.completed.stdout.splitlines())

    def test_the_report_is_claimed_in_the_marker_before_results(self):
        for folder in (self.artifact, self.odd):
            marker = command_support.read_text(folder.file(command_support.MARKER)).splitlines()
            self.assertEqual(marker[-2:], ["output: report.html", "output: results.json"])

    def test_the_report_shows_its_picture_as_drawn(self):
        for name, folder in (("artifact", self.artifact), ("odd", self.odd)):
            self.assertEqual(self.seen[name]["image"], [True] + list(png_size(folder.file("quicklook.png"))), name)

    def test_the_screenshot_shows_the_pictures_carpet_stripe(self):
        # The picture is narrower than the page, so drawn at its own size, where the page puts it
        # (perhaps between pixels: the middle of each cell is its colour all the same).
        box_left, box_top, box_width = self.seen["artifact"]["box"]
        self.assertEqual(box_width, png_size(self.artifact.file("quicklook.png"))[0] + 2)
        left, top = round(box_left) + 1, round(box_top) + 1  # inside its one-pixel border
        carpet = self.artifact.results["quicklook"]["carpet"]
        shot = png_pixels_of(self.screenshot)
        width, height = carpet["columnWidth"], carpet["rowHeight"]
        self.assertGreaterEqual(width, 3)
        first_row = test_command_pictures.ARTIFACT_Z * test_command_pictures.NX * test_command_pictures.NY
        for volume in (test_command_pictures.ARTIFACT_T - 1, test_command_pictures.ARTIFACT_T):
            x = left + carpet["left"] + volume * width + width // 2
            stripe = [shot[top + carpet["top"] + (first_row + k) * height + height // 2][x] for k in range(2, 28)]
            red = [colour == (255, 0, 0) for colour in stripe]
            self.assertEqual(red, [volume == test_command_pictures.ARTIFACT_T] * len(stripe), volume)

    def test_the_reports_tables_hold_the_volumes_and_the_settings(self):
        seen = self.seen["artifact"]
        self.assertTrue(seen["folded"])
        _, rows = self.artifact.csv("artifact")
        self.assertEqual(seen["heading cells"], ["volume", "outliers", "spikes", "outlier_fraction", "mean_signal",
                                                 "dvars"])
        self.assertEqual([cells[:3] for cells in seen["volumes"]], [[str(v) for v in row] for row in rows])
        # Cell for cell the measures file (which the measures' tests check against numbers computed there).
        measures = command_support.read_text(self.artifact.file("artifact_volumes.tsv")).splitlines()
        self.assertEqual([seen["heading cells"]] + seen["volumes"], [line.split("\t") for line in measures])
        facts = dict(seen["settings"])
        self.assertEqual(facts["MAX_DEVIATION"], "4")
        self.assertEqual(facts["CREATE_LAGGED_AUTOCORR_MAP"], "No")
        self.assertEqual(facts["spikes"], str(sum(r[2] for r in rows)))
        self.assertEqual(facts["the most outliers"], "slice 16 (30)")
        self.assertEqual(seen["scripts"], 0)

    def test_the_reports_links_lead_to_the_runs_files(self):
        for name, folder in (("artifact", self.artifact), ("odd", self.odd)):
            seen = self.seen[name]
            for path in seen["links"]:
                self.assertTrue(os.path.isfile(path), path)
                self.assertTrue(path.startswith(folder.path + "/"), path)  # nothing outside the folder
            stem = "artifact" if name == "artifact" else ODD
            for text in (stem + ".csv", "maps/tsnr.nii.gz", "maps/outliers_max_z.nii.gz", "quicklook.png", "log.txt", "results.json"):
                self.assertIn(text, seen["link texts"], name)

    def test_outside_texts_are_shown_as_they_are(self):
        seen = self.seen["odd"]
        self.assertEqual(seen["heading"], ODD + ".nii")
        self.assertEqual(seen["title"], ODD + ".nii \u2014 Qualmira")
        self.assertIn(ODD + ".csv", seen["link texts"])
        html = command_support.read_text(self.odd.file("report.html"))
        self.assertNotIn("<b>", html)
        self.assertIn("odd &lt;b&gt;&amp;&quot;quote&#39;.nii", html)

    def test_the_index_has_a_row_per_input_and_sorts_by_a_clicked_heading(self):
        tsnr = {"artifact.nii": self.artifact.results["summary"]["medianTsnr"],
                ODD + ".nii": self.odd.results["summary"]["medianTsnr"]}
        self.assertEqual([row[0] for row in self.index_rows], ["artifact.nii", ODD + ".nii"])
        # The full group table: group.tsv's columns, then the links and the rating.
        group = command_support.read_text(self.workspace.path("out", "group.tsv")).split("\n")[0].split("\t")
        self.assertEqual(self.index_heading, group + ["picture", "counts", "rating"])
        column, result = self.index_heading.index("median_tsnr"), self.index_heading.index("result")
        for row in self.index_rows:
            value = tsnr[row[0]]
            self.assertEqual(row[column], "%.1f" % value if value >= 100 else "%.3f" % value)
            self.assertEqual(row[result], "completed")
        ascending = sorted(tsnr, key=tsnr.get)
        self.assertEqual([row[0] for row in self.index_sorted[0]], ascending)
        self.assertEqual([row[0] for row in self.index_sorted[1]], ascending[::-1])
        self.assertEqual([row[0] for row in self.index_sorted[2]], sorted(tsnr))
        for path in self.index_links:
            self.assertTrue(os.path.isfile(path), path)
        self.assertIn(self.odd.file("report.html"), self.index_links)
        self.assertIn(self.artifact.file("quicklook.png"), self.index_links)


def png_pixels_of(data):
    workspace = Workspace(lambda *a: None)
    path = workspace.path("shot.png")
    with open(path, "wb") as f:
        f.write(data)
    try:
        return png_pixels(path)
    finally:
        shutil.rmtree(workspace.root, True)


@needs_command
class IndexOwnership(unittest.TestCase):
    """index.html in --out is the command's when --out's marker lists it, as group.tsv is; an index an earlier
    version wrote (known by its comment line) is taken on; nothing else of that name is ever replaced."""

    EARLIER = ("<!DOCTYPE html>\n<!-- qualmira run: the index of the runs in this folder; the next run of several "
               "inputs replaces it -->\n<html lang=\"en\"><p>earlier</p></html>\n")

    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def run_two(self, out, *options):
        return run_command(self.workspace.root, "--out", out, *options, nibabel_data("functional.nii"),
                           nibabel_data("example4d.nii.gz"))

    def test_a_users_index_a_link_or_a_folder_refuses_the_run_and_is_left_as_it_is(self):
        w = self.workspace.path
        os.makedirs(w("mine"))
        with open(w("mine", "index.html"), "w") as f:
            f.write("<!DOCTYPE html>\n<p>my own page</p>\n")
        os.makedirs(w("linked"))
        with open(w("target.html"), "w") as f:
            f.write(self.EARLIER)
        os.symlink(w("target.html"), w("linked", "index.html"))
        os.makedirs(w("folder", "index.html"))
        cases = (("mine", "mine/index.html exists and is not the output of an earlier run (.qualmira-out does not "
                          "list it); remove it or choose another --out"),
                 ("linked", "cannot write linked/index.html: it is a symbolic link, which is never replaced"),
                 ("folder", "cannot write folder/index.html: it is not a file"))
        for out, line in cases:
            with self.subTest(out):
                completed = self.run_two(out)
                self.assertEqual(completed.returncode, 2, describe(completed))
                self.assertEqual(completed.stderr, "qualmira run: " + line + "\n")
                self.assertEqual(os.listdir(w(out)), ["index.html"])
        self.assertEqual(command_support.read_text(w("mine", "index.html")), "<!DOCTYPE html>\n<p>my own page</p>\n")
        self.assertEqual(os.readlink(w("linked", "index.html")), w("target.html"))
        self.assertEqual(command_support.read_text(w("target.html")), self.EARLIER)
        self.assertEqual(os.listdir(w("folder", "index.html")), [])

    def test_its_own_index_is_replaced_whole_and_one_input_writes_none(self):
        w = self.workspace.path
        first = self.run_two("out")
        self.assertEqual(first.returncode, 0, describe(first))
        before = command_support.read_text(w("out", "index.html"))
        self.assertTrue(before.startswith("<!DOCTYPE html>\n<html lang=\"en\">\n"), before[:100])
        self.assertEqual(os.stat(w("out", "index.html")).st_mode & 0o777, 0o644)
        self.assertIn("output: index.html\noutput: .index.html.new\n", command_support.read_text(w("out", ".qualmira-out")))
        second = run_command(self.workspace.root, "--out", "out", "--drop-volumes", 1, nibabel_data("functional.nii"),
                             nibabel_data("functional.nii"))
        self.assertEqual(second.returncode, 0, describe(second))
        after = command_support.read_text(w("out", "index.html"))
        self.assertNotEqual(after, before)
        self.assertIn("functional-2/report.html", after)
        # Nothing but the folders, the marker, the table and the index: no temporary file is left behind.
        self.assertEqual(sorted(os.listdir(w("out"))),
                         sorted([".qualmira-out", "example4d", "functional", "functional-2"] + command_support.GROUP_FILES))
        one = run_command(self.workspace.root, "--out", "single", nibabel_data("functional.nii"))
        self.assertEqual(one.returncode, 0, describe(one))
        self.assertEqual(os.listdir(w("single")), ["functional"])

    def test_an_index_an_earlier_version_wrote_is_replaced_as_its_own(self):
        w = self.workspace.path
        os.makedirs(w("out"))
        with open(w("out", "index.html"), "w") as f:
            f.write(self.EARLIER)
        completed = self.run_two("out")
        self.assertEqual(completed.returncode, 0, describe(completed))
        self.assertIn("Their index: out/index.html", completed.stdout.splitlines())
        index = command_support.read_text(w("out", "index.html"))
        self.assertNotIn("earlier", index)
        self.assertIn("functional/report.html", index)
        self.assertEqual(command_support.read_text(w("out", ".qualmira-out")), command_support.out_marker(["index.html"]))


if __name__ == "__main__":
    command_support.main()
