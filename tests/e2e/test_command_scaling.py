"""`qualmira run` on scaled files: the plug-in gets the physical values (scl_slope x stored + scl_inter,
rounded half to even), or with --no-scaling the stored ones; the maps, summaries, results, report and group
table are checked against the plug-in's statistics computed here from those values with numpy."""

import os
import shutil
import unittest

import command_support
import reference_stats
import run_support
from command_support import Folder, describe, needs_command, nibabel_data, read_text, run_command
from harness import Workspace
from run_support import map_mismatches

FUNCTIONAL = nibabel_data("functional.nii")
EXAMPLE_4D = nibabel_data("example4d.nii.gz")


def stored_scaling(path):
    """scl_slope and scl_inter as the file stores them (nibabel's image moves them away)."""
    import nibabel
    with open(path, "rb") as f:
        header = nibabel.Nifti1Header.from_fileobj(f)
    return float(header["scl_slope"]), float(header["scl_inter"])


def expected_run(path, scaling):
    """The plug-in's sweep of the values it gets from `path`, with the default settings."""
    values, shape = reference_stats.vtc_values_from_nifti(path, scaling)
    return run_support.expected_sweep(values, shape[:3], shape[3], reference_stats.DEFAULT_SETTINGS), values, shape


def assessed_tsnr(sweep, values, volumes):
    """The TSNR of the voxels with temporal mean above 100 (the plug-in's single-precision mean)."""
    voxels = len(sweep.tsnr)
    return [sweep.tsnr[v] for v in range(voxels)
            if reference_stats.time_course_mean([float(x) for x in values[v * volumes:(v + 1) * volumes]]) > 100.0]


@needs_command
class ScaledFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        root = cls.workspace.root
        cls.physical = run_command(root, "--out", "physical", FUNCTIONAL)
        cls.stored = run_command(root, "--out", "stored", "--no-scaling", FUNCTIONAL)
        cls.group = run_command(root, "--out", "group", FUNCTIONAL, EXAMPLE_4D)
        cls.group_stored = run_command(root, "--out", "group-stored", "--no-scaling", FUNCTIONAL, EXAMPLE_4D)

    def folder(self, out):
        return Folder(self.workspace.path(out, "functional"))

    def test_every_run_completes(self):
        for run in (self.physical, self.stored, self.group, self.group_stored):
            self.assertEqual(run.returncode, 0, describe(run))

    def test_the_maps_are_those_of_the_physical_values_rounded_half_to_even(self):
        for out, scaling in (("physical", True), ("stored", False)):
            sweep, _, _ = expected_run(FUNCTIONAL, scaling)
            folder = self.folder(out)
            for index, field in ((0, "tsnr"), (1, "outlier")):
                with self.subTest(out=out, map=field):
                    got = folder.map_values(index).ravel(order="F")
                    mismatches = map_mismatches(got, getattr(sweep, field))
                    self.assertEqual(mismatches[:10], [], "%d voxels differ" % len(mismatches))

    def test_the_median_tsnr_is_that_of_the_physical_values(self):
        import numpy
        for out, scaling in (("physical", True), ("stored", False)):
            sweep, values, shape = expected_run(FUNCTIONAL, scaling)
            tsnr = numpy.asarray(assessed_tsnr(sweep, values, shape[3]), dtype=numpy.float64)
            finite = tsnr[numpy.isfinite(tsnr)]
            summary = self.folder(out).results["summary"]
            with self.subTest(out):
                self.assertEqual(summary["medianTsnr"], float(numpy.median(finite)))
                self.assertEqual(summary["tsnrVoxels"], len(finite))
                self.assertIn("Summary: median TSNR %.1f over %d voxels" % (numpy.median(finite), len(finite)),
                              (self.physical if scaling else self.stored).stdout)
        # What a reader of the file sees: the figure nibabel's physical values give.
        self.assertEqual("%.1f" % self.folder("physical").results["summary"]["medianTsnr"], "97.3")

    def test_the_results_say_which_values_the_plug_in_got(self):
        import numpy
        import nibabel
        slope, intercept = stored_scaling(FUNCTIONAL)
        stored = numpy.asarray(nibabel.load(FUNCTIONAL).dataobj.get_unscaled(), dtype=numpy.float64)
        physical = stored * slope + intercept
        changed = int((numpy.rint(physical) != physical).sum())
        results = self.folder("physical").results
        self.assertEqual(results["scaling"], {"slope": slope, "intercept": intercept, "applied": True})
        self.assertEqual(results["values"], "physical")
        self.assertEqual(results["rounding"], {"roundedValues": changed})
        results = self.folder("stored").results
        self.assertEqual(results["scaling"], {"slope": slope, "intercept": intercept, "applied": False})
        self.assertEqual(results["values"], "stored, not scaled")
        self.assertIsNone(results["rounding"])

    def test_the_terminal_and_the_report_say_it_too(self):
        import numpy
        import nibabel
        slope, intercept = stored_scaling(FUNCTIONAL)
        stored = numpy.asarray(nibabel.load(FUNCTIONAL).dataobj.get_unscaled(), dtype=numpy.float64)
        changed = int((numpy.rint(stored * slope + intercept) != stored * slope + intercept).sum())
        self.assertIn("qualmira run: %s: scl_slope 0.07540697 and scl_inter 3100.7617 are applied; the plug-in gets the "
                      "physical values, rounded to whole numbers (%d values changed, each by at most 0.5)"
                      % (FUNCTIONAL, changed), self.physical.stderr.splitlines())
        self.assertIn("qualmira run: %s: scl_slope 0.07540697 and scl_inter 3100.7617 are not applied "
                      "(--no-scaling); the plug-in gets the stored values" % FUNCTIONAL, self.stored.stderr.splitlines())
        report = read_text(self.folder("physical").file("report.html"))
        self.assertIn("<th scope=\"row\">values handed to the plug-in</th><td>physical: 0.07540697 x stored + 3100.7617, rounded "
                      "to whole numbers (%d values changed, each by at most 0.5)</td>" % changed, report)
        self.assertIn("<th scope=\"row\">--no-scaling</th><td>no: a file&#39;s scaling is applied</td>", report)
        report = read_text(self.folder("stored").file("report.html"))
        self.assertIn("<th scope=\"row\">values handed to the plug-in</th><td>stored: the file&#39;s scaling (0.07540697 x stored + "
                      "3100.7617) not applied (--no-scaling)</td>", report)

    def test_the_group_table_says_which_values_each_input_gave(self):
        for out, values in (("group", ["physical", "stored"]), ("group-stored", ["stored, not scaled", "stored"])):
            rows = [line.split("\t") for line in read_text(self.workspace.path(out, "group.tsv")).splitlines()]
            column = rows[0].index("values")
            with self.subTest(out):
                self.assertEqual([row[column] for row in rows[1:]], values)


if __name__ == "__main__":
    command_support.main()
