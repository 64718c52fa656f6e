"""`qualmira run`'s outliers by slice and volume, with their flags, and the detrended TSNR map: each
checked against numpy computations here (the plug-in's z-scores, Legendre least-squares fits)."""

import math
import os
import unittest

import browser
import command_support
import outlier_oracle
import synthetic_cases
import trend_oracle
from command_support import Folder, describe, needs_command, nibabel_data, read_text, run_command, save_nifti
from harness import Workspace

SLICES_HEADER = ["volume", "slice", "assessed", "outliers", "outlier_fraction"]


def read_rows(path):
    text = read_text(path)
    assert text.endswith("\n") and "\r" not in text
    return [line.split("\t") for line in text[:-1].split("\n")]


def slice_table(folder, name):
    """(assessed per slice, outliers [t, z], fractions [t, z] as written) from <name>_slices.tsv."""
    import numpy
    rows = read_rows(folder.file(name + "_slices.tsv"))
    assert rows[0] == SLICES_HEADER, rows[0]
    nt, nz = int(rows[-1][0]), int(rows[-1][1]) + 1
    assert len(rows) == 1 + nt * nz
    assessed = numpy.zeros(nz, dtype=numpy.int64)
    outliers = numpy.zeros((nt, nz), dtype=numpy.int64)
    fractions = numpy.full((nt, nz), numpy.nan)
    for i, row in enumerate(rows[1:]):
        t, z = divmod(i, nz)
        assert row[:2] == [str(t + 1), str(z)], row
        assessed[z] = int(row[2])
        outliers[t, z] = int(row[3])
        if row[4] != "":
            fractions[t, z] = float(row[4])
    return assessed, outliers, fractions


@needs_command
class SliceSpikes(unittest.TestCase):
    """The synthetic case: spikes in slices 0, 8, 16 and 24 of one volume, a slice at 10 % for three."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.values, cls.expected = synthetic_cases.slice_spike_case()
        save_nifti(cls.workspace.path("spikes.nii"), cls.values)
        cls.ran = run_command(cls.workspace.root, "--out", "out", "spikes.nii")
        cls.folder = Folder(cls.workspace.path("out", "spikes"))
        cls.oracle = outlier_oracle.outliers_by_slice(cls.values.astype("float64"))

    def test_the_table_holds_the_plugins_outliers_of_every_slice_and_volume(self):
        import numpy
        self.assertEqual(self.ran.returncode, 0, describe(self.ran))
        assessed, outliers, fractions = slice_table(self.folder, "spikes")
        self.assertEqual(assessed.tolist(), self.oracle[0].tolist())
        self.assertEqual(outliers.tolist(), self.oracle[1].tolist())
        expected = outlier_oracle.slice_fractions(*self.oracle)
        self.assertTrue(numpy.array_equal(fractions, expected, equal_nan=True))

    def test_summed_over_slices_the_counts_are_the_plugins_per_volume(self):
        _, counts = self.folder.csv("spikes")
        _, outliers, _ = slice_table(self.folder, "spikes")
        self.assertEqual(outliers.sum(axis=1).tolist(), [c[1] for c in counts])

    def test_the_flags_find_exactly_the_spikes_and_the_drop(self):
        flagged = outlier_oracle.flagged_slice_volumes(*self.oracle)
        self.assertEqual(flagged, self.expected)
        self.assertEqual(self.folder.results["slices"],
                         {"file": "spikes_slices.tsv", "sliceSpikes": [list(p) for p in self.expected]})
        listed = ", ".join("(%d, %d)" % p for p in self.expected)
        self.assertIn("Slice spikes: 7 slice-volumes far above their slice's usual outlier fraction, as (volume, "
                      "slice from 0): %s (spikes_slices.tsv)\n" % listed, self.ran.stdout)
        self.assertIn("spikes_slices.tsv", self.ran.stdout.split("Outputs in")[1])
        metrics = command_support.read_json(self.folder.file("spikes_bold.json"))
        self.assertEqual(metrics["qualmira_slice_spikes"], [list(p) for p in self.expected])

    def test_the_picture_shows_the_slice_map_with_the_flags_black(self):
        from command_support import png_pixels
        pixels = png_pixels(self.folder.file("quicklook.png"))
        place = self.folder.results["quicklook"]["sliceMap"]
        carpet = self.folder.results["quicklook"]["carpet"]
        self.assertEqual((place["left"], place["columnWidth"]), (carpet["left"], carpet["columnWidth"]))
        assessed, outliers = self.oracle
        fractions = outlier_oracle.slice_fractions(assessed, outliers)
        top = max(0.05, float(fractions.max()))
        flagged = set(self.expected)
        for t in range(outliers.shape[0]):
            for z in range(outliers.shape[1]):
                cell = pixels[place["top"] + z * place["rowHeight"] + place["rowHeight"] // 2][
                    place["left"] + t * place["columnWidth"] + place["columnWidth"] // 2]
                if (t + 1, z) in flagged:
                    self.assertEqual(cell, (0, 0, 0), (t + 1, z))
                else:
                    fade = 1.0 - min(1.0, fractions[t, z] / top)
                    self.assertEqual(cell, (int(math.floor((1.0 - 0.4 * (1.0 - fade)) * 255.0 + 0.5)),
                                            int(math.floor(fade * 255.0 + 0.5)), int(math.floor(fade * 255.0 + 0.5))),
                                     (t + 1, z))

    def test_the_reports_slice_map_shows_the_flags_in_the_browser(self):
        self.assertIsNotNone(browser.chromium(), "chromium is not on PATH; scripts/setup.sh installs it")
        with browser.Browser() as page:
            page.open(self.folder.file("report.html"))
            size = page.evaluate("(s => [s.viewBox.baseVal.width, s.viewBox.baseVal.height,"
                                 " s.getBoundingClientRect().width])(document.querySelector('#slice-map svg'))")
            black = page.evaluate("Array.from(document.querySelectorAll('#slice-map rect[fill=\"#000\"]'),"
                                  " r => [+r.getAttribute('x'), +r.getAttribute('y'), +r.getAttribute('width')])")
        self.assertEqual(size[:2], [200, 32])
        self.assertGreaterEqual(size[2], 200)
        cells = sorted((x + 1 + k, y) for x, y, width in black for k in range(width))
        self.assertEqual(cells, self.expected)

    def test_the_report_lists_the_flags(self):
        report = read_text(self.folder.file("report.html"))
        self.assertIn(", ".join("(%d, %d)" % p for p in self.expected), report)
        self.assertIn('href="spikes_slices.tsv"', report)


@needs_command
class SlicesOfEveryFile(unittest.TestCase):
    """On every kind of input the slices' counts add up to the plug-in's per-volume counts."""

    def test_every_files_slices_add_up_to_its_csv_counts(self):
        workspace = Workspace(self.addCleanup)
        cases = [("example4d", [nibabel_data("example4d.nii.gz")]), ("functional", [nibabel_data("functional.nii")]),
                 ("phantom", ["--phantom", "24x20x9x60"]), ("phantom", ["--no-quicklook"])]
        for name, args in cases:
            with self.subTest(args=args):
                out = "out-%d" % cases.index((name, args))
                ran = run_command(workspace.root, "--out", out, *args)
                self.assertEqual(ran.returncode, 0, describe(ran))
                folder = Folder(workspace.path(out, name))
                _, counts = folder.csv(name)
                assessed, outliers, _ = slice_table(folder, name)
                self.assertEqual(outliers.sum(axis=1).tolist(), [c[1] for c in counts])
                self.assertEqual(int(assessed.sum()), folder.results["volumes"]["assessedVoxels"])
                self.assertEqual(folder.results["slices"]["sliceSpikes"],
                                 [list(p) for p in outlier_oracle.flagged_slice_volumes(assessed, outliers)])


@needs_command
class DetrendedTsnr(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.values = synthetic_cases.quadratic_drift_case()
        save_nifti(cls.workspace.path("drift.nii"), cls.values)
        cls.runs = {}
        for order in (None, 1, 2, 3):
            args = [] if order is None else ["--detrend", order]
            out = "out-%s" % order
            cls.runs[order] = (run_command(cls.workspace.root, "--out", out, *args, "drift.nii"),
                               cls.workspace.path(out, "drift"))
        mean, _ = outlier_oracle.plugin_mean_sd(cls.values.reshape(-1, cls.values.shape[3]).astype("float64"))
        cls.assessed = (mean.astype("float64") > 100.0).reshape(cls.values.shape[:3])

    def test_the_map_is_the_mean_over_the_residual_sd_of_numpys_legendre_fit(self):
        import numpy
        for order in (1, 2, 3):
            with self.subTest(order=order):
                ran, path = self.runs[order]
                self.assertEqual(ran.returncode, 0, describe(ran))
                folder = Folder(path)
                got = numpy.asarray(folder.image("maps/tsnr_detrended.nii.gz").dataobj)
                expected = trend_oracle.detrended_tsnr(self.values, self.assessed, order)
                self.assertEqual(got.dtype, numpy.float32)
                # The constant voxel has nothing left after the fit: infinite here, a rounding residue in numpy's.
                finite = numpy.isfinite(expected) & (expected != 0)
                finite[1, 1, 1] = False
                self.assertGreater(int(finite.sum()), 300)
                numpy.testing.assert_allclose(got[finite], expected[finite], rtol=1e-6)
                self.assertTrue((got[~self.assessed] == 0).all())
                self.assertTrue(numpy.isinf(got[1, 1, 1]))  # the constant voxel
                self.assertEqual(folder.results["tsnrDetrended"], {"file": "maps/tsnr_detrended.nii.gz", "order": order})
                values = got[self.assessed & numpy.isfinite(got)].astype(numpy.float64)
                summary = folder.results["summary"]
                self.assertEqual(summary["medianTsnrDetrended"], float(numpy.median(values)))
                self.assertEqual(summary["detrendOrder"], order)
                metrics = command_support.read_json(folder.file("drift_bold.json"))
                self.assertEqual(metrics["qualmira_tsnr_detrended"], summary["medianTsnrDetrended"])
                self.assertIn("median detrended TSNR %.1f (Legendre order %d removed)" % (numpy.median(values), order),
                              ran.stdout)

    def test_order_two_is_the_default_and_the_plugins_map_is_untouched(self):
        default, two = Folder(self.runs[None][1]), Folder(self.runs[2][1])
        with open(default.file("maps/tsnr_detrended.nii.gz"), "rb") as a, \
                open(two.file("maps/tsnr_detrended.nii.gz"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        plain = [Folder(self.runs[order][1]).map_values(0).tobytes() for order in (1, 2, 3)]
        self.assertEqual(plain[0], plain[1])
        self.assertEqual(plain[1], plain[2])
        # The drift lowers the plain TSNR; detrending lifts it.
        s = two.results["summary"]
        self.assertGreater(s["medianTsnrDetrended"], s["medianTsnr"] * 1.05)

    def test_the_report_and_the_group_table_give_it_beside_the_plain_tsnr(self):
        workspace = Workspace(self.addCleanup)
        save_nifti(workspace.path("a.nii"), self.values)
        save_nifti(workspace.path("b.nii"), self.values[:, :, :, :120])
        ran = run_command(workspace.root, "--out", "out", "a.nii", "b.nii")
        self.assertEqual(ran.returncode, 0, describe(ran))
        rows = read_rows(workspace.path("out", "group.tsv"))
        column = rows[0].index("median_tsnr_detrended")
        self.assertEqual(rows[0][column - 1], "median_tsnr")
        for row in rows[1:]:
            folder = Folder(workspace.path("out", row[1]))
            self.assertEqual(float(row[column]), folder.results["summary"]["medianTsnrDetrended"])
            report = read_text(folder.file("report.html"))
            self.assertIn("median detrended TSNR (Legendre order 2 removed)", report)
            self.assertIn("%.1f" % folder.results["summary"]["medianTsnrDetrended"], report)

    def test_an_order_beyond_three_is_refused(self):
        for order in ("0", "4", "two"):
            with self.subTest(order=order):
                ran = run_command(self.workspace.root, "--out", "bad", "--detrend", order, "drift.nii")
                self.assertEqual(ran.returncode, 2, describe(ran))
                self.assertIn("--detrend", ran.stderr)
                self.assertFalse(os.path.exists(self.workspace.path("bad", "drift")))


if __name__ == "__main__":
    command_support.main()
