"""`./qualmira run` from the shell: the command with the built plug-in, on the phantom and on real
NIfTI files, its output folders, summary and progress."""

import os
import re
import shutil
import subprocess
import unittest

import harness
import reference_stats
from command_support import (Folder, describe, needs_command, nibabel_data, png_pixels, png_size, host_values,
                             run_command)
from harness import Workspace
import command_support


@needs_command
class PhantomRun(unittest.TestCase):
    """`./qualmira run` without files: the phantom into ./qualmira-out/phantom."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.first = run_command(cls.workspace.root)
        cls.folder = Folder(cls.workspace.path("qualmira-out", "phantom"))
        cls.dropped = run_command(cls.workspace.root, "--drop-volumes", 5, "--out", "dropped")
        cls.dropped_folder = Folder(cls.workspace.path("dropped", "phantom"))

    def test_run_completes_and_prints_the_log_and_where_the_outputs_are(self):
        self.assertEqual(self.first.returncode, 0, describe(self.first))
        self.assertIn(self.folder.log, self.first.stdout)
        self.assertTrue(self.folder.log.endswith("Plugin Successfully completed\n"))
        self.assertIn("Outputs in qualmira-out/phantom/", self.first.stdout)
        self.assertIn("VTC dimensions x:64, y:64, z:30, t:150", self.folder.log)

    def test_folder_holds_every_output(self):
        for name in ("phantom.csv", "maps.json", "log.txt", "transcript.jsonl", "results.json", "quicklook.png"):
            self.assertTrue(os.path.isfile(self.folder.file(name)), name)
        self.assertEqual([m["name"] for m in self.folder.maps["maps"]],
                         ["TSNR of phantom.vtc", "Outliers (max stddev) of phantom.vtc"])
        import numpy
        for m in self.folder.maps["maps"]:
            image = self.folder.image(m["values"])
            self.assertEqual(image.shape, (64, 64, 30))
            self.assertEqual(image.get_data_dtype(), numpy.float32)

    def test_injected_spikes_are_the_csv_s_spikes(self):
        header, rows = self.folder.csv("phantom")
        self.assertEqual(header, "Volume, Outliers (stddev>4), Spikes (stddev:3)")
        self.assertEqual([r[0] for r in rows], list(range(1, 151)))
        spikes = self.folder.spike_volumes()
        self.assertEqual(len(spikes), 4)
        self.assertEqual([r[0] for r in rows if r[2] > 0], spikes)
        self.assertTrue(all(r[2] == 1 for r in rows if r[2] > 0))
        # The outlier map holds each spike's z-score at its voxel, well beyond the threshold of 4.
        outliers = self.folder.map_values(1)
        for s in self.folder.results["phantomSpikes"]:
            self.assertGreater(outliers[s["x"], s["y"], s["z"]], 4.0)

    def test_spikes_are_listed_for_the_user(self):
        for s in self.folder.results["phantomSpikes"]:
            self.assertIn("volume %4d: voxel x %d, y %d, z %d (slice %d)" % (s["t"] + 1, s["x"], s["y"], s["z"],
                                                                           s["z"] + 1), self.first.stdout)

    def test_quick_look_has_a_mosaic_per_map_and_shows_the_spike_slices(self):
        width, height = png_size(self.folder.file("quicklook.png"))
        record = self.folder.results["quicklook"]
        self.assertEqual((width, height), (record["width"], record["height"]))
        self.assertTrue(record["counts"])
        # Twelve slices of 64 voxels side by side; the mean and two maps stacked, the plot below.
        self.assertGreaterEqual(width, 12 * 64)
        self.assertGreaterEqual(height, 3 * 64 + 100)
        pixels = png_pixels(self.folder.file("quicklook.png"))
        self.assertEqual((len(pixels[0]), len(pixels)), (width, height))
        # The TSNR map colours the tissue (TSNR near 90 between 40 and 200: red towards yellow) in
        # every slice shown: far more pixels than the colour bars hold (about 18 x 128 each).
        coloured = sum(1 for row in pixels for (r, g, b) in row if r > 200 and b < 60 and r > g)
        self.assertGreater(coloured, 20000)

    def test_dropped_volumes_are_not_counted(self):
        self.assertEqual(self.dropped.returncode, 0, describe(self.dropped))
        self.assertIn("VTC dimensions x:64, y:64, z:30, t:145", self.dropped_folder.log)
        header, rows = self.dropped_folder.csv("phantom")
        self.assertEqual([r[0] for r in rows], list(range(1, 146)))
        # The same phantom, five volumes earlier: the spike of volume 1 is gone, the others move up.
        expected = [v - 5 for v in self.folder.spike_volumes() if v > 5]
        self.assertEqual(self.dropped_folder.spike_volumes(), expected)
        self.assertEqual([r[0] for r in rows if r[2] > 0], expected)
        self.assertEqual(self.dropped_folder.results["summary"]["dims"], [64, 64, 30, 145])
        self.assertEqual(self.dropped_folder.results["summary"]["totalSpikes"], 3)


@needs_command
class RealFiles(unittest.TestCase):
    """Debian's nibabel test data: a real 17 x 21 x 3 x 20 acquisition and a 128 x 96 x 24 x 2 one."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.functional = nibabel_data("functional.nii")
        cls.example = nibabel_data("example4d.nii.gz")
        cls.one = run_command(cls.workspace.root, "--mean-sd", "--out", "one", cls.functional)
        cls.two = run_command(cls.workspace.root, "--out", "two", cls.functional, cls.example)
        cls.dropped = run_command(cls.workspace.root, "--mean-sd", "--drop-volumes", 4, "--out", "dropped",
                                 cls.functional)

    def test_maps_have_the_inputs_geometry(self):
        import nibabel
        import numpy
        self.assertEqual(self.one.returncode, 0, describe(self.one))
        folder = Folder(self.workspace.path("one", "functional"))
        source = nibabel.load(self.functional)
        relative = [m["values"] for m in folder.maps["maps"]] + ["temporal_mean.nii.gz", "temporal_sd.nii.gz"]
        for name in relative:
            image = folder.image(name)
            self.assertEqual(image.shape, (17, 21, 3), name)
            self.assertEqual(image.get_data_dtype(), numpy.float32, name)
            self.assertTrue(numpy.allclose(image.affine, source.affine), name)

    def test_counts_cover_every_volume_and_the_summary_agrees(self):
        import numpy
        folder = Folder(self.workspace.path("one", "functional"))
        header, rows = folder.csv("functional")
        self.assertEqual([r[0] for r in rows], list(range(1, 21)))
        summary = folder.results["summary"]
        self.assertEqual(summary["dims"], [17, 21, 3, 20])
        self.assertEqual(summary["volumesWithOutliers"], sum(1 for r in rows if r[1] > 0))
        self.assertEqual(summary["totalSpikes"], sum(r[2] for r in rows))
        # Median TSNR over the voxels whose mean is above 100, from the map file and the raw data.
        mean = host_values(self.functional).mean(axis=3)
        tsnr = folder.map_values(0)
        # The voxels the plug-in assesses, by its own rule for the mean (single-precision sums).
        values = host_values(self.functional)
        assessed = numpy.zeros(mean.shape, dtype=bool)
        for index in numpy.ndindex(*mean.shape):
            series = [float(v) for v in values[index]]
            assessed[index] = reference_stats.time_course_mean(series) > reference_stats.MEAN_THRESHOLD
        chosen = tsnr[assessed & numpy.isfinite(tsnr)].astype(numpy.float64)
        self.assertGreater(len(chosen), 100)
        self.assertEqual(summary["brightVoxels"], int(assessed.sum()))
        self.assertEqual(summary["medianTsnr"], float(numpy.median(chosen)))
        self.assertIn("Summary: median TSNR %.1f over %d voxels" % (numpy.median(chosen), assessed.sum()),
                      self.one.stdout)

    def test_temporal_mean_and_sd_are_the_datas(self):
        import numpy
        folder = Folder(self.workspace.path("one", "functional"))
        values = host_values(self.functional)
        mean = numpy.asarray(folder.image("temporal_mean.nii.gz").dataobj)
        sd = numpy.asarray(folder.image("temporal_sd.nii.gz").dataobj)
        # Sums of 20 int16 values are exact in double precision: the mean is that quotient, rounded.
        self.assertTrue(numpy.array_equal(mean, (values.sum(axis=3) / 20).astype(numpy.float32)))
        self.assertTrue(numpy.allclose(sd, values.std(axis=3, ddof=1), rtol=1e-6, atol=0))

    def test_two_files_get_their_folders_and_a_summary_table(self):
        self.assertEqual(self.two.returncode, 0, describe(self.two))
        lines = self.two.stdout.splitlines()
        heading = [i for i, line in enumerate(lines) if line.startswith("file ")]
        self.assertEqual(len(heading), 1, self.two.stdout)
        table = lines[heading[0]:heading[0] + 4]
        self.assertEqual(table[0].split(), ["file", "dimensions", "median", "TSNR", "detrended", "left", "out",
                                            "volumes", "with",
                                            "outliers", "outlier", "fraction", "censored", "spikes", "mean", "DVARS",
                                            "result"])
        for line, path, name in ((table[2], self.functional, "functional"), (table[3], self.example, "example4d")):
            summary = Folder(self.workspace.path("two", name)).results["summary"]
            self.assertEqual(line.split(), [path, "x".join(str(d) for d in summary["dims"]),
                                            "%.1f" % summary["medianTsnr"], "%.1f" % summary["medianTsnrDetrended"],
                                            str(summary["tsnrLeftOut"]),
                                            str(summary["volumesWithOutliers"]),
                                            "%.4f" % summary["meanOutlierFraction"], "-", str(summary["totalSpikes"]),
                                            "%.1f" % summary["meanDvars"], "completed"])
        # example4d has voxels of a constant series: their TSNR is infinite and left out.
        self.assertGreater(Folder(self.workspace.path("two", "example4d")).results["summary"]["tsnrLeftOut"], 0)
        self.assertIn("Output folders under two/ (the table above also in two/group.tsv)", self.two.stdout)

    def test_dropping_volumes_removes_the_first_ones(self):
        import numpy
        self.assertEqual(self.dropped.returncode, 0, describe(self.dropped))
        folder = Folder(self.workspace.path("dropped", "functional"))
        header, rows = folder.csv("functional")
        self.assertEqual(len(rows), 16)
        self.assertIn("VTC dimensions x:17, y:21, z:3, t:16", folder.log)
        kept = host_values(self.functional)[..., 4:]
        mean = numpy.asarray(folder.image("temporal_mean.nii.gz").dataobj)
        self.assertTrue(numpy.array_equal(mean, (kept.sum(axis=3) / 16).astype(numpy.float32)))


@needs_command
class SettingsAndFolders(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def test_settings_file_is_used_and_kept_and_missing_counts_are_said(self):
        settings = self.workspace.path("mine.ini")
        text = b"CREATE_LAGGED_AUTOCORR_MAP = Yes\r\nWRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = No\r\n"
        with open(settings, "wb") as f:
            f.write(text)
        run = run_command(self.workspace.root, "--settings", settings, "--out", "out", nibabel_data("functional.nii"))
        self.assertEqual(run.returncode, 0, describe(run))
        folder = Folder(self.workspace.path("out", "functional"))
        with open(folder.file("plugins", "Qualmira.ini"), "rb") as f:
            self.assertEqual(f.read(), text)
        self.assertIn("Looking for parameters in " + folder.file("plugins", "Qualmira.ini") + "\n", folder.log)
        self.assertIn("| Create Lagged Autocorrelation Map: Yes ", folder.log)
        self.assertEqual(len(folder.maps["maps"]), 3)
        self.assertFalse(os.path.exists(folder.file("functional.csv")))
        self.assertIsNone(folder.results["summary"]["volumesWithOutliers"])
        self.assertFalse(folder.results["quicklook"]["counts"])
        self.assertIn("WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE is off", folder.results["countsNote"])
        self.assertIn("qualmira run: quicklook.png: no counts: the plug-in wrote no CSV file "
                      "(WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE is off)\n", run.stderr)
        # The report says so in the volumes' place, and lists the settings as the file set them.
        report = command_support.read_text(folder.file("report.html"))
        self.assertIn("<p class=\"note\">no counts: the plug-in wrote no CSV file (WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE "
                      "is off)</p>", report)
        self.assertIn("<tr><th scope=\"row\">CREATE_LAGGED_AUTOCORR_MAP</th><td>Yes</td></tr>", report)
        self.assertIn("<tr><th scope=\"row\">WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE</th><td>No</td></tr>", report)

    def test_quick_look_grows_by_one_mosaic_row_per_map(self):
        sizes = []
        for maps, keys in ((0, ("No", "No", "No")), (1, ("Yes", "No", "No")), (3, ("Yes", "Yes", "Yes"))):
            settings = self.workspace.path("maps%d.ini" % maps)
            with open(settings, "w") as f:
                f.write("CREATE_TSNR_MAP = %s\nCREATE_OUTLIER_MAP = %s\nCREATE_LAGGED_AUTOCORR_MAP = %s\n" % keys)
            run = run_command(self.workspace.root, "--settings", settings, "--out", "maps%d" % maps, "--phantom",
                             "16x16x4x40")
            self.assertEqual(run.returncode, 0, describe(run))
            folder = Folder(self.workspace.path("maps%d" % maps, "phantom"))
            self.assertEqual(len(folder.maps["maps"]), maps)
            sizes.append(png_size(folder.file("quicklook.png")))
        (w0, h0), (w1, h1), (w3, h3) = sizes
        self.assertEqual(w0, w1)
        self.assertEqual(w1, w3)
        self.assertGreater(h1 - h0, 16)
        self.assertEqual(h3 - h1, 2 * (h1 - h0))

    def test_same_names_get_folders_of_their_own(self):
        first = self.workspace.path("a", "run1.nii")
        second = self.workspace.path("b", "run1.nii")
        for path in (first, second):
            os.makedirs(os.path.dirname(path))
            shutil.copy(nibabel_data("functional.nii"), path)
        run = run_command(self.workspace.root, "--out", "out", first, second)
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertEqual(sorted(os.listdir(self.workspace.path("out"))),
                         sorted([".qualmira-out", "run1", "run1-2"] + command_support.GROUP_FILES))
        self.assertTrue(os.path.isfile(self.workspace.path("out", "run1-2", "run1.csv")))

    def test_a_rerun_replaces_the_folder_and_a_failed_one_keeps_the_earlier(self):
        out = self.workspace.path("out")
        first = run_command(self.workspace.root, "--out", out, "--phantom", "16x16x4x40")
        self.assertEqual(first.returncode, 0, describe(first))
        second = run_command(self.workspace.root, "--out", out, "--phantom", "16x16x4x40", "--seed", 2, "--mean-sd")
        self.assertEqual(second.returncode, 0, describe(second))
        folder = Folder(os.path.join(out, "phantom"))
        self.assertIn("temporal_mean.nii.gz", command_support.tree(folder.path))
        before = command_support.tree(folder.path), command_support.read_text(folder.file("results.json"))
        failed = run_command(self.workspace.root, "--out", out, "--phantom", "16x16x4x40", "--drop-volumes", 40)
        self.assertEqual(failed.returncode, 2, describe(failed))
        self.assertEqual((command_support.tree(folder.path), command_support.read_text(folder.file("results.json"))),
                         before)
        self.assertEqual(sorted(os.listdir(out)), ["phantom"])
        # The marker names the tool, its version and the input, then everything the run wrote.
        marker = command_support.read_text(folder.file(command_support.MARKER)).splitlines()
        self.assertEqual(marker[:3], ["tool: qualmira run", "version: 1.0", "input: synthetic phantom 16x16x4x40 seed 2"])
        written = [line[len("output: "):] for line in marker[3:]]
        self.assertEqual(sorted(written), [name for name in before[0] if name != command_support.MARKER])
        self.assertEqual(written[-1], "results.json")

    def test_help_lists_the_options(self):
        run = run_command(self.workspace.root, "--help")
        self.assertEqual(run.returncode, 0, describe(run))
        for option in ("--out DIR", "--jobs N", "--drop-volumes N", "--censor-above FRACTION", "--round", "--mean-sd",
                       "--no-quicklook", "--settings FILE", "--phantom NXxNYxNZxNT", "--seed N", "FILE"):
            self.assertRegex(run.stdout, "\n  " + re.escape(option) + "[ \n]")


@needs_command
class Progress(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def run_with_terminal(self, *args):
        """The command with its standard error on a terminal; what that terminal received."""
        status, shown = command_support.run_with_terminal(self.workspace.root, *args)
        self.assertEqual(status, 0, shown)
        return shown

    def test_loading_shows_progress_on_a_terminal_only(self):
        functional = nibabel_data("functional.nii")
        shown = self.run_with_terminal("--out", "tty", functional)
        self.assertIn("qualmira run: loading functional.nii   0%", shown)
        self.assertIn("qualmira run: loading functional.nii 100%", shown)
        piped = run_command(self.workspace.root, "--out", "piped", functional)
        self.assertEqual(piped.returncode, 0, describe(piped))
        self.assertNotIn("loading", piped.stderr)


@needs_command
class Installed(unittest.TestCase):
    def test_the_installed_command_finds_its_plugin_and_its_host(self):
        workspace = Workspace(self.addCleanup)
        prefix = workspace.path("prefix")
        install = subprocess.run(["cmake", "--install", harness.BUILD_DIR, "--prefix", prefix], capture_output=True,
                                 encoding="utf-8")
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "lib", "qualmira"))),
                         ["Qualmira.ini", "Qualmira.so", "Sulcora"])
        run = subprocess.run([os.path.join(prefix, "bin", "qualmira"), "run", "--phantom", "8x8x4x40"],
                             cwd=workspace.root, capture_output=True, encoding="utf-8", timeout=command_support.RUN_TIMEOUT)
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn("Plugin Successfully completed\n", run.stdout)
        self.assertTrue(os.path.isfile(workspace.path("qualmira-out", "phantom", "phantom.csv")))


NATIVE_TREE = os.path.join(harness.SOURCE_DIR, "build", "native")


@unittest.skipUnless(command_support.COMMAND and harness.BUILD_DIR and
                     os.path.realpath(harness.BUILD_DIR) == os.path.realpath(NATIVE_TREE),
                     "the launcher builds and runs the native build tree")
class Launcher(unittest.TestCase):
    def test_with_nothing_to_build_it_says_nothing_and_runs_the_command(self):
        workspace = Workspace(self.addCleanup)
        launcher = os.path.join(harness.SOURCE_DIR, "qualmira")
        for command, synopsis in (("run", "[options] [FILE.nii[.gz] | FOLDER ...]"),
                                  ("phantom-qa", "[options] FILE.nii[.gz] ...")):
            run = subprocess.run(["bash", launcher, command, "--help"], cwd=workspace.root, capture_output=True,
                                 encoding="utf-8", timeout=command_support.RUN_TIMEOUT)
            self.assertEqual(run.returncode, 0, describe(run))
            self.assertEqual(run.stderr, "")
            self.assertTrue(run.stdout.startswith("usage: qualmira %s %s\n" % (command, synopsis)), run.stdout)
        # The machine was checked once for this setup script, for what the command needs: the run's
        # stamp holds the script's checksum.
        with open(os.path.join(harness.SOURCE_DIR, "scripts", "setup.sh"), "rb") as f:
            checksum = subprocess.run(["cksum"], stdin=f, capture_output=True, encoding="utf-8").stdout
        self.assertEqual(command_support.read_text(os.path.join(harness.SOURCE_DIR, "build", "setup.run.stamp")),
                         checksum)


if __name__ == "__main__":
    command_support.main()
