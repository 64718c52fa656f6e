"""`qualmira phantom-qa`: every measure against numpy's computation from its definition, the synthetic
cylinder phantoms against what their construction implies, the folder gathering scans across
invocations with its history, the pages in headless Chromium, and the refusals."""

import json
import math
import os
import subprocess
import unittest
import urllib.parse

import browser
import command_support
import synthetic_cases
import trend_oracle
from command_support import COMMAND, describe, needs_command, read_json, read_text
from harness import Workspace

RELATIVE = 1e-6
ROI = 21
TR = 2.0
# name: (construction, sidecar's AcquisitionDateTime); the acquisition order differs from the files'.
PHANTOMS = {
    "white": ({}, "2026-12-03T08:00:00"),
    "smooth": ({"smooth": 2, "seed": 1}, "2026-12-01T08:00:00"),
    "drift": ({"drift": 0.02, "seed": 2}, "2026-12-02T08:00:00"),
}
HISTORY_HEADER = ["scan", "folder", "acquired", "volumes", "signal", "sfnr", "snr", "percent_fluctuation", "drift",
                  "rdc"]


def phantom_qa(cwd, *args):
    return subprocess.run([COMMAND, "phantom-qa"] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          encoding="utf-8", errors="replace", timeout=command_support.RUN_TIMEOUT)


def save_phantom(path, values, acquired=None):
    """int16 values with a repetition time of TR seconds, and a sidecar when `acquired` is given."""
    import nibabel
    import numpy
    image = nibabel.Nifti1Image(values, numpy.diag([3.0, 3.0, 3.0, 1.0]))
    image.header.set_xyzt_units("mm", "sec")
    image.header["pixdim"][4] = TR
    nibabel.save(image, path)
    if acquired is not None:
        with open(path.replace(".nii.gz", ".json"), "w") as f:
            json.dump({"AcquisitionDateTime": acquired, "Manufacturer": "test"}, f)


def assert_close(case, got, expected, what):
    """Each value within RELATIVE of the oracle's, relative to the largest magnitude of the series."""
    import numpy
    got, expected = numpy.asarray(got, dtype=numpy.float64), numpy.asarray(expected, dtype=numpy.float64)
    case.assertEqual(got.shape, expected.shape, what)
    scale = numpy.nanmax(numpy.abs(expected)) if expected.size else 0.0
    numpy.testing.assert_allclose(got, expected, rtol=RELATIVE, atol=RELATIVE * scale, err_msg=what)


@needs_command
class PhantomQa(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.values = {}
        for name, (construction, acquired) in PHANTOMS.items():
            values = numpy.rint(synthetic_cases.cylinder_phantom(**construction)).astype(numpy.int16)
            cls.values[name] = values
            save_phantom(cls.workspace.path(name + ".nii.gz"), values, acquired)
        # Two invocations into one folder: the second adds a scan and replaces one.
        cls.first = phantom_qa(cls.workspace.root, "white.nii.gz", "smooth.nii.gz")
        cls.first_history = os.path.exists(cls.workspace.path("phantom-qa", "phantom_qa.tsv"))
        cls.first_white = read_json(cls.workspace.path("phantom-qa", "white", "phantom_qa.json"))
        cls.second = phantom_qa(cls.workspace.root, "drift.nii.gz", "white.nii.gz")
        cls.oracle = {name: trend_oracle.phantom_measures(v.astype(numpy.float64), roi=ROI, drop=2,
                                                          repetition_time=TR) for name, v in cls.values.items()}
        cls.seen = {}
        if browser.chromium() is None:
            return
        with browser.Browser() as page:
            for name in PHANTOMS:
                page.open(cls.workspace.path("phantom-qa", name, "phantom_qa.html"))
                cls.seen[name] = {
                    "heading": page.evaluate("document.querySelector('h1').textContent"),
                    "images": page.evaluate("Array.from(document.querySelectorAll('svg.image'),"
                                            " s => [s.getBoundingClientRect().width, s.querySelectorAll('rect[fill^=rgb]').length,"
                                            " s.querySelectorAll('rect[stroke]').length])"),
                    "plots": page.evaluate("Array.from(document.querySelectorAll('svg.plot'),"
                                           " s => [s.getAttribute('aria-label'), s.querySelectorAll('polyline').length])"),
                    "facts": page.evaluate("Array.from(document.querySelectorAll('table.facts tr'),"
                                           " r => [r.cells[0].textContent, r.cells[1].textContent])"),
                    "links": page.evaluate("Array.from(document.querySelectorAll('a'), a => a.getAttribute('href'))"),
                    "scripts": page.evaluate("document.scripts.length"),
                }
            page.open(cls.workspace.path("phantom-qa", "index.html"))
            cls.seen["index"] = {
                "plots": page.evaluate("Array.from(document.querySelectorAll('svg.plot'),"
                                       " s => [s.getAttribute('aria-label'),"
                                       " Array.from(s.querySelectorAll('a'), a => a.getAttribute('href'))])"),
                "rows": page.evaluate("Array.from(document.querySelectorAll('#scans tbody tr'),"
                                      " r => Array.from(r.cells, c => c.textContent))"),
                "links resolve": page.evaluate("Array.from(document.querySelectorAll('a'),"
                                               " a => new URL(a.getAttribute('href'), location.href).href)"),
            }

    def record(self, name):
        return read_json(self.workspace.path("phantom-qa", name, "phantom_qa.json"))

    def test_both_invocations_complete_and_say_where_each_page_is(self):
        self.assertEqual(self.first.returncode, 0, describe(self.first))
        self.assertEqual(self.second.returncode, 0, describe(self.second))
        for name in ("white", "smooth"):
            self.assertIn("  -> phantom-qa/%s/phantom_qa.html\n" % name, self.first.stdout)
        self.assertIn("History of 2 scans", self.first.stdout)
        self.assertIn("History of 3 scans, in the order of their sidecars' AcquisitionDateTime: "
                      "phantom-qa/phantom_qa.tsv, phantom-qa/index.html\n", self.second.stdout)

    def test_every_figure_agrees_with_numpy(self):
        for name in PHANTOMS:
            with self.subTest(name):
                r, o = self.record(name), self.oracle[name]
                self.assertEqual(r["volumes"], o["volumes"])
                self.assertEqual(r["slice"], self.values[name].shape[2] // 2)
                self.assertEqual(tuple(r["centre"]), o["centre"])
                self.assertEqual(tuple(r["roi"]), o["roi"])
                self.assertEqual(r["repetitionTime"], TR)
                for key, expected in (("signal", o["roi_signal"]), ("sfnr", o["sfnr"]), ("snr", o["snr"]),
                                      ("percentFluctuation", o["fluctuation"]), ("drift", o["drift"]),
                                      ("rdc", o["rdc"]), ("roiMean", o["mean"])):
                    self.assertLessEqual(abs(r[key] - expected), RELATIVE * abs(expected), key)
                assert_close(self, r["roiSeries"], o["series"], "ROI series")
                assert_close(self, r["roiFit"], o["fit"], "fit")
                assert_close(self, r["spectrum"]["amplitudes"], o["spectrum"], "spectrum")
                assert_close(self, r["spectrum"]["frequencies"], o["frequencies"], "frequencies")
                assert_close(self, r["weisskoff"]["cv"], o["cv"], "Weisskoff CV")
                assert_close(self, r["weisskoff"]["ideal"], o["cv"][0] / (1.0 + __import__("numpy").arange(ROI)),
                             "ideal CV")

    def test_the_images_are_the_oracles_as_float32(self):
        import nibabel
        import numpy
        for name in PHANTOMS:
            o = self.oracle[name]
            for file, key in (("signal", "signal"), ("noise", "noise"), ("sfnr", "sfnr_image"),
                              ("static_noise", "static")):
                with self.subTest(name=name, image=file):
                    image = nibabel.load(self.workspace.path("phantom-qa", name, file + ".nii.gz"))
                    got = numpy.asarray(image.dataobj)
                    self.assertEqual(got.dtype, numpy.float32)
                    self.assertEqual(got.shape[:2], o[key].shape)
                    expected = o[key].astype(numpy.float32)
                    inside = numpy.isfinite(expected) & (numpy.abs(o[key]) < 1e12)
                    numpy.testing.assert_allclose(got[:, :, 0][inside], expected[inside], rtol=RELATIVE,
                                                  atol=RELATIVE * numpy.abs(expected[inside]).max())
                    # Where the slice lies in the file's grid: k along the third axis.
                    self.assertEqual(image.affine[2, 3], 3.0 * (self.values[name].shape[2] // 2))

    def test_the_synthetic_phantoms_give_what_their_construction_implies(self):
        import numpy
        white, smooth, drift = self.record("white"), self.record("smooth"), self.record("drift")
        # Signal 2000 over white noise of sd 10: SFNR and SNR 200 in expectation.
        self.assertLess(abs(white["sfnr"] / 200.0 - 1.0), 0.05)
        self.assertLess(abs(white["snr"] / 200.0 - 1.0), 0.15)
        # Independent voxels: CV falls as 1/n, so RDC is close to the ROI's width.
        cv = numpy.array(white["weisskoff"]["cv"])
        self.assertTrue(numpy.all(numpy.abs(cv * numpy.arange(1, ROI + 1) / cv[0] - 1.0) < 0.25), cv)
        self.assertLess(abs(white["rdc"] / ROI - 1.0), 0.15)
        # Noise shared over 5 x 5 neighbours: the curve levels off early.
        self.assertLess(smooth["rdc"], ROI / 2.0)
        # A linear drift of 2 % over the run: over volumes 3 .. 200 the fit spans 2 % x 197 / 199 of the
        # signal, against a mean at 1 + 2 % x 100.5 / 199 of it.
        expected = 100.0 * (0.02 * 197 / 199) / (1.0 + 0.02 * 100.5 / 199)
        self.assertLess(abs(drift["drift"] / expected - 1.0), 0.02)
        self.assertLess(white["drift"], 0.1)

    def test_the_folder_gathers_the_scans_and_replaces_one_given_again(self):
        self.assertTrue(self.first_history)
        folders = sorted(n for n in os.listdir(self.workspace.path("phantom-qa")) if not n.startswith("."))
        self.assertEqual(folders, ["drift", "index.html", "phantom_qa.json", "phantom_qa.tsv", "smooth", "white"])
        # The white scan was measured again: it is now the last added.
        self.assertEqual(self.first_white["added"], 1)
        self.assertEqual([self.record(n)["added"] for n in ("smooth", "drift", "white")], [2, 3, 4])
        self.assertEqual(os.listdir(self.workspace.path("phantom-qa", "white")).count("phantom_qa.json"), 1)

    def test_the_history_is_in_acquisition_order_with_every_scans_figures(self):
        text = read_text(self.workspace.path("phantom-qa", "phantom_qa.tsv"))
        self.assertTrue(text.endswith("\n"))
        rows = [line.split("\t") for line in text[:-1].split("\n")]
        self.assertEqual(rows[0], HISTORY_HEADER)
        # Its data dictionary describes every column.
        dictionary = read_json(self.workspace.path("phantom-qa", "phantom_qa.json"))
        self.assertEqual(list(dictionary), HISTORY_HEADER)
        for column, entry in dictionary.items():
            self.assertEqual(sorted(entry), ["Description", "LongName", "Units"], column)
            self.assertTrue(entry["Description"], column)
        self.assertEqual([r[0] for r in rows[1:]], ["smooth", "drift", "white"])
        for row in rows[1:]:
            record = self.record(row[0])
            self.assertEqual(row[1], row[0])
            self.assertEqual(row[2], PHANTOMS[row[0]][1])
            self.assertEqual(int(row[3]), record["volumes"])
            for cell, key in zip(row[4:], ("signal", "sfnr", "snr", "percentFluctuation", "drift", "rdc")):
                self.assertEqual(float(cell), record[key], key)

    def test_without_acquisition_times_the_history_keeps_the_order_of_adding(self):
        workspace = Workspace(self.addCleanup)
        for name in ("b", "a"):
            save_phantom(workspace.path(name + ".nii.gz"), self.values["white"][:12, :12, :3, :20])
        ran = phantom_qa(workspace.root, "--out", "qa", "--roi", 5, "b.nii.gz", "a.nii.gz")
        self.assertEqual(ran.returncode, 0, describe(ran))
        rows = read_text(workspace.path("qa", "phantom_qa.tsv")).splitlines()
        self.assertEqual([r.split("\t")[0] for r in rows[1:]], ["b", "a"])
        self.assertIn("in the order they were added", ran.stdout)
        self.assertEqual(len(read_json(workspace.path("qa", "a", "phantom_qa.json"))["weisskoff"]["cv"]), 5)

    def test_the_pages_pass_in_the_browser(self):
        self.assertIsNotNone(browser.chromium(), "chromium is not on PATH; scripts/setup.sh installs it")
        for name in PHANTOMS:
            with self.subTest(name):
                seen = self.seen[name]
                self.assertEqual(seen["heading"], name)
                self.assertEqual(seen["scripts"], 0)
                # Four images, each drawn at its size with its voxels, the ROI outlined.
                self.assertEqual(len(seen["images"]), 4)
                for width, greys, outlines in seen["images"]:
                    self.assertEqual(width, 48 * 5)
                    self.assertGreater(greys, 20)
                    self.assertEqual(outlines, 1)
                self.assertEqual([p[0] for p in seen["plots"]], [
                    "ROI mean per volume, with its second-order fit",
                    "Amplitude spectrum of the residuals (|FFT| / volumes)",
                    "Coefficient of variation against ROI width (RDC %.2f)" % self.record(name)["rdc"]])
                self.assertEqual([p[1] for p in seen["plots"]], [2, 1, 2])
                facts = dict(seen["facts"])
                self.assertEqual(facts["SFNR (ROI mean of signal / temporal fluctuation noise)"],
                                 "%.2f" % self.record(name)["sfnr"])
                self.assertEqual(facts["acquired"], PHANTOMS[name][1])
                for link in seen["links"]:
                    self.assertTrue(os.path.isfile(self.workspace.path("phantom-qa", name, link)), link)
        index = self.seen["index"]
        self.assertEqual([p[0] for p in index["plots"]],
                         ["SFNR", "SNR", "percent fluctuation", "drift (%)", "radius of decorrelation"])
        for _, links in index["plots"]:
            self.assertEqual(links, ["smooth/phantom_qa.html", "drift/phantom_qa.html", "white/phantom_qa.html"])
        self.assertEqual([r[0] for r in index["rows"]], ["1. smooth", "2. drift", "3. white"])
        self.assertEqual(index["rows"][2][4], "%.2f" % self.record("white")["sfnr"])
        for url in index["links resolve"]:
            self.assertTrue(url.startswith("file://") and os.path.isfile(urllib.parse.unquote(url[len("file://"):])), url)


@needs_command
class PhantomQaRefusals(unittest.TestCase):
    def test_each_refusal_says_why_and_ends_with_its_status(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        values = numpy.rint(synthetic_cases.cylinder_phantom(shape=(16, 16, 3, 6), radius=5)).astype(numpy.int16)
        save_phantom(workspace.path("short.nii.gz"), values)
        save_phantom(workspace.path("dark.nii.gz"), numpy.zeros((8, 8, 3, 10), dtype=numpy.int16))
        with open(workspace.path("notes.txt"), "w") as f:
            f.write("not a scan")
        cases = [
            ([], 2, "qualmira phantom-qa: give the phantom scans to measure (FILE.nii[.gz] ...)"),
            (["missing.nii.gz"], 2, "qualmira phantom-qa: cannot open missing.nii.gz"),
            (["notes.txt"], 2, "qualmira phantom-qa: cannot run on notes.txt: it is not a NIfTI file"),
            (["--roi", "0", "short.nii.gz"], 2, "qualmira phantom-qa: --roi takes a whole number from 1 to 1024"),
            # 6 volumes less the 2 dropped leave 4, enough; dropping 3 leaves too few.
            (["--drop-volumes", "3", "short.nii.gz"], 1,
             "qualmira phantom-qa: cannot measure %s: the measures need at least 4 volumes, and there are 3"
             % workspace.path("short.nii.gz")),
            (["dark.nii.gz"], 1, "qualmira phantom-qa: cannot measure %s: the central slice has no signal above 0"
             % workspace.path("dark.nii.gz")),
            (["short.nii.gz", "sub/short.nii.gz"], 2, "another file of this run is named short as well"),
        ]
        os.makedirs(workspace.path("sub"))
        save_phantom(workspace.path("sub", "short.nii.gz"), values)
        for args, status, line in cases:
            with self.subTest(args=args):
                ran = phantom_qa(workspace.root, "--out", "qa", *args)
                self.assertEqual(ran.returncode, status, describe(ran))
                self.assertIn(line, ran.stderr)
        self.assertFalse(os.path.exists(workspace.path("qa", "short")))
        ran = phantom_qa(workspace.root, "--out", "qa", "short.nii.gz")
        self.assertEqual(ran.returncode, 0, describe(ran))
        self.assertFalse(os.path.exists(workspace.path("qa", "phantom_qa.tsv")))  # one scan: no history yet

    def test_a_folder_of_the_users_is_never_replaced(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        save_phantom(workspace.path("scan.nii.gz"), numpy.rint(synthetic_cases.cylinder_phantom(
            shape=(16, 16, 3, 8), radius=5)).astype(numpy.int16))
        os.makedirs(workspace.path("qa", "scan"))
        with open(workspace.path("qa", "scan", "mine.txt"), "w") as f:
            f.write("keep")
        ran = phantom_qa(workspace.root, "--out", "qa", "scan.nii.gz")
        self.assertEqual(ran.returncode, 2, describe(ran))
        self.assertIn("qa/scan", ran.stderr)
        self.assertEqual(os.listdir(workspace.path("qa", "scan")), ["mine.txt"])


if __name__ == "__main__":
    command_support.main()
