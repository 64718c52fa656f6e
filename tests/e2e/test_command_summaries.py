"""`qualmira run` says what a run could not find: a threshold no z-score can reach with so few volumes, a run
without a finite TSNR or without any assessed voxel; and what a settings file does that its reader would not
expect, each warning beside the settings the plug-in then logged."""

import math
import os
import unittest

import command_support
from command_support import Folder, describe, needs_command, nibabel_data, read_text, run_command, save_nifti
from harness import Workspace

FUNCTIONAL = nibabel_data("functional.nii")
EXAMPLE_4D = nibabel_data("example4d.nii.gz")


@needs_command
class ThresholdOutOfReach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.two = run_command(cls.workspace.root, "--out", "two", EXAMPLE_4D)
        cls.group = run_command(cls.workspace.root, "--out", "group", EXAMPLE_4D, FUNCTIONAL)
        cls.one = run_command(cls.workspace.root, "--out", "one", "--drop-volumes", 19, FUNCTIONAL)

    def test_runs_complete(self):
        for run in (self.two, self.group, self.one):
            self.assertEqual(run.returncode, 0, describe(run))

    def test_two_volumes_cannot_reach_the_default_threshold_and_every_output_says_so(self):
        import numpy
        largest = (2 - 1) / math.sqrt(2)
        folder = Folder(self.workspace.path("two", "example4d"))
        summary = folder.results["summary"]
        self.assertEqual(summary["largestPossibleZ"], largest)
        self.assertTrue(summary["thresholdOutOfReach"])
        # The outlier map's magnitudes reach that bound and never pass it.
        outliers = numpy.abs(folder.map_values(1))
        self.assertAlmostEqual(float(outliers.max()), largest, places=6)
        note = ("with 2 volumes no z-score can pass MAX_DEVIATION 4 (the largest possible is (N - 1) / sqrt(N) = "
                "0.7071), so no volume can have outliers or spikes: the threshold is out of reach")
        self.assertIn("qualmira run: " + note, self.two.stderr.splitlines())
        self.assertIn("<li>" + note + "</li>", read_text(folder.file("report.html")))
        rows = [line.split("\t") for line in read_text(self.workspace.path("group", "group.tsv")).splitlines()]
        column = rows[0].index("outliers_possible")
        self.assertEqual([(row[0], row[column]) for row in rows[1:]],
                         [(EXAMPLE_4D, "no"), (FUNCTIONAL, "yes")])

    def test_twenty_volumes_can_and_say_nothing(self):
        folder = Folder(self.workspace.path("group", "functional"))
        self.assertEqual(folder.results["summary"]["largestPossibleZ"], 19 / math.sqrt(20))
        self.assertFalse(folder.results["summary"]["thresholdOutOfReach"])
        self.assertEqual(len([line for line in self.group.stderr.splitlines() if "out of reach" in line]), 1)

    def test_one_volume_left_says_plainly_that_nothing_could_be_measured(self):
        import numpy
        import reference_stats
        values, _ = reference_stats.vtc_values_from_nifti(FUNCTIONAL)
        last = numpy.asarray(values, dtype=numpy.float64).reshape(-1, 20)[:, 19]
        bright = int((last > 100).sum())
        summary = [line for line in self.one.stdout.splitlines() if line.startswith("Summary:")]
        self.assertEqual(summary, ["Summary: none of the %d voxels with temporal mean above 100 has a finite TSNR (one "
                                   "volume has no standard deviation); 0 volumes with outliers, 0 spikes; mean outlier "
                                   "fraction 0.0000; no DVARS (it needs two volumes)" % bright])
        report = read_text(self.workspace.path("one", "functional", "report.html"))
        self.assertIn("<th scope=\"row\">TSNR</th><td>none of the %d voxels with temporal mean above 100 has a finite "
                      "TSNR (one volume has no standard deviation)</td>" % bright, report)

    def test_a_run_without_an_assessed_voxel_says_so(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        save_nifti(workspace.path("dim.nii"), numpy.full((4, 4, 2, 20), 50, dtype=numpy.int16))
        run = run_command(workspace.root, "--out", "o", "dim.nii")
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn("Summary: no voxel has a temporal mean above 100, so the plug-in assessed none; 0 volumes with "
                      "outliers, 0 spikes", run.stdout.splitlines())


# (settings file, the warning line after "qualmira run: warning: s.ini ", the plug-in's logged table line)
SETTINGS_CASES = [
    (b"MAX_DEVIATON = 2.5\n",
     "line 1: MAX_DEVIATON is not a key the plug-in knows (the nearest is MAX_DEVIATION), so the line sets nothing; "
     "its number 2.5 still becomes the current number",
     "| Maximum Deviation: 4.0                    |"),
    (b"MAX_DEVIATION = 5\nSPIKE_DEFINITION = none\n",
     "line 2: SPIKE_DEFINITION holds no digit or point: by the plug-in's rules it takes the current number, 5 from "
     "line 1",
     "| Spike Definition: 5.0                     |"),
    (b"MAX_DEVIATION = -3\n",
     "line 1: the plug-in drops the minus sign: MAX_DEVIATION becomes 3",
     "| Maximum Deviation: 3.0                    |"),
    (b"MAX_DEVIATION\t= 2.5\n",
     "line 1: MAX_DEVIATION<tab> is not a key the plug-in knows: a tab inside a key is part of it (the nearest is "
     "MAX_DEVIATION), so the line sets nothing; its number 2.5 still becomes the current number",
     "| Maximum Deviation: 4.0                    |"),
    (b"; MAX_DEVIATION = 2\n",
     "line 1: it starts with ';', which marks no comment (only // at the very start of a line does): the plug-in "
     "reads it as a setting line and it sets nothing; its number 2 still becomes the current number",
     "| Maximum Deviation: 4.0                    |"),
    (b"MAX_DEVIATION = 3,5\n",
     "line 1: 3,5 is read up to the comma (the decimal mark is a point): MAX_DEVIATION becomes 3",
     "| Maximum Deviation: 3.0                    |"),
    (b"CREATE_LAGGED_AUTOCORR_MAP = No // maybe later\n",
     "line 1: CREATE_LAGGED_AUTOCORR_MAP is on: the plug-in takes the whole rest of the line as its value, and "
     "\"maybe\" after '//' holds a Y",
     "| Create Lagged Autocorrelation Map: Yes    |"),
    (b"MAX_DEVIATION = 5\nMAX_DEVIATION = 6\n",
     "line 2: MAX_DEVIATION is given again (first on line 1): the last line decides",
     "| Maximum Deviation: 6.0                    |"),
    (b"\xef\xbb\xbfMAX_DEVIATION = 2.5\n",
     "it begins with a UTF-8 byte-order mark, which the plug-in reads as part of line 1, so its MAX_DEVIATION sets "
     "nothing; save it as plain text without the mark",
     "| Maximum Deviation: 4.0                    |"),
    ("CREATE_TSNR_MAP = No\n".encode("utf-16"),
     "it is UTF-16 text (it begins with a UTF-16 byte-order mark): the plug-in reads single-byte text, so no line of "
     "it sets anything; save it as plain text (ASCII)",
     "| Create TSNR Map: Yes                      |"),
    (b"CREATE_TSNR_MAP = No\rMAX_DEVIATION = 2.5\r",
     "its lines end in a carriage return alone: the plug-in ends lines at line feeds only and reads the whole file as "
     "one line; save it with LF or CR LF line ends",
     "| Maximum Deviation: 4.0                    |"),
]


@needs_command
class SettingsWarnings(unittest.TestCase):
    def test_each_file_is_warned_about_before_the_run_as_the_plug_in_then_reads_it(self):
        workspace = Workspace(self.addCleanup)
        for index, (content, warning, logged) in enumerate(SETTINGS_CASES):
            with self.subTest(content):
                with open(workspace.path("s.ini"), "wb") as f:
                    f.write(content)
                out = "o%d" % index
                run = run_command(workspace.root, "--out", out, "--phantom", "8x8x4x20", "--settings", "s.ini")
                self.assertEqual(run.returncode, 0, describe(run))
                line = "qualmira run: warning: s.ini " if warning.startswith("line ") else "qualmira run: warning: s.ini: "
                self.assertEqual([l for l in run.stderr.splitlines() if "warning:" in l], [line + warning])
                folder = Folder(workspace.path(out, "phantom"))
                self.assertIn(logged, folder.log.splitlines())
                self.assertEqual(folder.results["settingsWarnings"], [line[len("qualmira run: warning: "):] + warning])
                self.assertIn("settings: s.ini", read_text(folder.file("report.html")))

    def test_a_file_that_reads_as_it_looks_gives_no_warning(self):
        workspace = Workspace(self.addCleanup)
        with open(workspace.path("s.ini"), "wb") as f:
            f.write(b"// thresholds\r\nMAX_DEVIATION = 2.5\r\nCREATE_LAGGED_AUTOCORR_MAP = yes\r\n")
        run = run_command(workspace.root, "--out", "o", "--phantom", "8x8x4x20", "--settings", "s.ini")
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertNotIn("warning", run.stderr)
        self.assertEqual(Folder(workspace.path("o", "phantom")).results["settingsWarnings"], [])


if __name__ == "__main__":
    command_support.main()
