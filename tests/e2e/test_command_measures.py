"""`qualmira run`'s measures of every volume, censoring, honest summaries, rounding and scaling, dataset
folders with group.tsv, and several inputs at once (--jobs): each checked against numbers computed here."""

import math
import os
import re
import signal
import subprocess
import time
import unittest

import command_support
import reference_stats
from command_support import (Folder, describe, kill_group, needs_command, nibabel_data, host_values, read_text,
                             run_command, save_nifti, start_command, tree, wait_for_unfinished_folder)
from harness import Workspace

TSV_HEADER = ["volume", "outliers", "spikes", "outlier_fraction", "mean_signal", "dvars"]
GROUP_HEADER = ["file", "folder", "dimensions", "median_tsnr", "median_tsnr_detrended", "tsnr_left_out",
                "mean_outlier_fraction", "censored_volumes", "spikes", "mean_dvars", "values", "outliers_possible",
                "result"]


def read_tsv(path):
    """Rows of tab-separated cells, the header first; the file ends with a line feed."""
    text = read_text(path)
    assert text.endswith("\n") and "\r" not in text
    return [line.split("\t") for line in text[:-1].split("\n")]


def assessed_mask(values):
    """Voxels the plug-in assesses, by its own rule for the mean (single-precision running sum)."""
    import numpy
    mask = numpy.zeros(values.shape[:3], dtype=bool)
    for index in numpy.ndindex(*values.shape[:3]):
        mask[index] = reference_stats.time_course_mean([float(v) for v in values[index]]) > 100.0
    return mask


def expected_measures(values, outliers):
    """(fraction, mean, dvars) per volume over the assessed voxels, from whole-number sums as Python floats."""
    import numpy
    mask = assessed_mask(values)
    n = int(mask.sum())
    series = values[mask].astype(numpy.int64)  # assessed voxels x volumes
    sums = series.sum(axis=0)
    squares = (numpy.diff(series, axis=1) ** 2).sum(axis=0)
    fraction = [c / n for c in outliers]
    mean = [int(s) / n for s in sums]
    dvars = [None] + [math.sqrt(int(s) / n) for s in squares]
    return n, fraction, mean, dvars


def sequential_mean(values):
    total = 0.0
    for v in values:
        total += v
    return total / len(values)


def small_run_values():
    """12 x 10 x 4 voxels over 30 volumes: a bright block with noise, a dim rim, constant and
    threshold voxels, and a slice-wide jump at volume 17 that makes a few volumes outliers."""
    import numpy
    rng = numpy.random.default_rng(11)
    values = rng.normal(20, 3, size=(12, 10, 4, 30))
    values[2:10, 2:8, :, :] = rng.normal(800, 25, size=(8, 6, 4, 30))
    values[2:10, 2:8, 1, 16] += 400
    values[0, 0, 0, :] = 100  # mean exactly 100: not assessed
    values[1, 0, 0, :] = 500  # constant: TSNR infinite, left out of the median
    values[1, 1, 0, :] = 700
    return numpy.rint(values).astype(numpy.int16)


@needs_command
class VolumeMeasures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.values = small_run_values()
        save_nifti(cls.workspace.path("small.nii"), cls.values)
        cls.ran = run_command(cls.workspace.root, "--out", "out", "--mean-sd", "--censor-above", "0.01",
                              "small.nii")
        cls.folder = Folder(cls.workspace.path("out", "small"))

    def test_every_volume_has_its_counts_fraction_mean_and_dvars(self):
        self.assertEqual(self.ran.returncode, 0, describe(self.ran))
        rows = read_tsv(self.folder.file("small_volumes.tsv"))
        self.assertEqual(rows[0], TSV_HEADER)
        _, counts = self.folder.csv("small")
        n, fraction, mean, dvars = expected_measures(self.values.astype("float64"), [c[1] for c in counts])
        self.assertEqual(self.folder.results["volumes"], {"file": "small_volumes.tsv", "assessedVoxels": n})
        self.assertEqual(len(rows), 31)
        self.assertGreater(max(fraction), 0.0)
        for t, row in enumerate(rows[1:]):
            with self.subTest(volume=t + 1):
                self.assertEqual(row[:3], [str(t + 1), str(counts[t][1]), str(counts[t][2])])
                self.assertEqual(float(row[3]), fraction[t])
                self.assertEqual(float(row[4]), mean[t])
                self.assertEqual(row[5] == "", dvars[t] is None)
                if dvars[t] is not None:
                    self.assertEqual(float(row[5]), dvars[t])
                # The shortest text that reads back: no digit could go.
                for cell in row[3:]:
                    if "." in cell and "e" not in cell:
                        self.assertNotEqual(float(cell[:-1] or "0"), float(cell), cell)

    def test_volumes_above_the_fraction_are_censored(self):
        _, counts = self.folder.csv("small")
        n, fraction, _, _ = expected_measures(self.values.astype("float64"), [c[1] for c in counts])
        expected = ["0" if f > 0.01 else "1" for f in fraction]
        self.assertIn("0", expected)
        self.assertEqual(read_text(self.folder.file("small_censor.1D")), "".join(v + "\n" for v in expected))
        censored = [t + 1 for t, v in enumerate(expected) if v == "0"]
        self.assertEqual(self.folder.results["censor"], {"above": 0.01, "file": "small_censor.1D",
                                                         "censored": len(censored), "censoredVolumes": censored})
        self.assertEqual(self.folder.results["summary"]["censoredVolumes"], len(censored))
        self.assertIn("Censored: %d of 30 volumes have an outlier fraction above 0.01: %s (small_censor.1D)\n"
                      % (len(censored), ", ".join(str(v) for v in censored)), self.ran.stdout)

    def test_the_summary_leaves_out_what_is_not_finite_and_averages_the_volumes(self):
        import numpy
        summary = self.folder.results["summary"]
        tsnr = self.folder.map_values(0)
        mask = assessed_mask(self.values.astype("float64"))
        finite = tsnr[mask & numpy.isfinite(tsnr)].astype(numpy.float64)
        self.assertEqual(summary["tsnrLeftOut"], int((mask & ~numpy.isfinite(tsnr)).sum()))
        self.assertEqual(summary["tsnrLeftOut"], 2)  # the two constant voxels above 100
        self.assertEqual(summary["tsnrVoxels"], len(finite))
        self.assertEqual(summary["medianTsnr"], float(numpy.median(finite)))
        _, counts = self.folder.csv("small")
        _, fraction, _, dvars = expected_measures(self.values.astype("float64"), [c[1] for c in counts])
        self.assertEqual(summary["meanOutlierFraction"], sequential_mean(fraction))
        self.assertEqual(summary["meanDvars"], sequential_mean(dvars[1:]))
        self.assertIn("Summary: median TSNR %.1f over %d voxels with temporal mean above 100 (2 left out: their TSNR "
                      "is not a finite number)" % (numpy.median(finite), len(finite)), self.ran.stdout)

    def test_temporal_maps_are_the_hosts_double_precision_mean_and_sd_rounded_to_float(self):
        import numpy
        values = host_values(self.workspace.path("small.nii"))
        mean = numpy.asarray(self.folder.image("temporal_mean.nii.gz").dataobj)
        sd = numpy.asarray(self.folder.image("temporal_sd.nii.gz").dataobj)
        expected_mean = numpy.zeros(mean.shape, dtype=numpy.float32)
        expected_sd = numpy.zeros(sd.shape, dtype=numpy.float32)
        for index in numpy.ndindex(*mean.shape):
            series = [float(v) for v in values[index]]
            m = sum(series) / len(series)  # whole numbers: the sum is exact in any order
            squares = 0.0
            for v in series:  # in volume order, as the host adds them
                squares += (v - m) * (v - m)
            expected_mean[index] = m
            expected_sd[index] = math.sqrt(squares / (len(series) - 1))
        self.assertEqual(mean.tobytes(), expected_mean.tobytes())
        self.assertEqual(sd.tobytes(), expected_sd.tobytes())


@needs_command
class Rounding(unittest.TestCase):
    def test_round_rounds_halves_to_even_and_counts_what_it_changed(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        rng = numpy.random.default_rng(3)
        values = rng.normal(600, 40, size=(6, 5, 3, 12)).astype(numpy.float32)
        values[0, 0, 0, :4] = [600.5, 601.5, -2.5, 7.0]
        save_nifti(workspace.path("float.nii"), values)
        run = run_command(workspace.root, "--out", "out", "--round", "--mean-sd", "float.nii")
        self.assertEqual(run.returncode, 0, describe(run))
        folder = Folder(workspace.path("out", "float"))
        rounded = numpy.rint(values.astype(numpy.float64))  # numpy rounds halves to even
        self.assertEqual(folder.results["rounding"], {"roundedValues": int((rounded != values).sum())})
        mean = numpy.asarray(folder.image("temporal_mean.nii.gz").dataobj)
        self.assertEqual(mean[0, 0, 0], numpy.float32(rounded[0, 0, 0].sum() / 12))
        self.assertEqual(rounded[0, 0, 0, :3].tolist(), [600.0, 602.0, -2.0])


def make_dataset(root, files):
    """files: {relative path: values}; returns the paths in the order the command runs them."""
    for relative, values in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(relative)), exist_ok=True)
        save_nifti(os.path.join(root, relative), values)


def dataset_values(seed, shape=(10, 8, 4, 24)):
    import numpy
    rng = numpy.random.default_rng(seed)
    values = rng.normal(30, 4, size=shape)
    values[2:8, 2:6] = rng.normal(900, 30, size=(6, 4) + shape[2:])
    return numpy.rint(values).astype(numpy.int16)


DATASET = {
    "sub-01/func/sub-01_task-rest_bold.nii.gz": 1,
    "sub-02/ses-1/func/sub-02_ses-1_task-rest_bold.nii": 2,
    "sub-02/ses-2/func/sub-02_ses-2_task-rest_bold.nii.gz": 3,
    "sub-02/ses-2/func/sub-02_ses-2_task-rest_run-2_bold.nii": 4,
}
IGNORED = {
    "sub-01/anat/sub-01_T1w_bold.nii": 5,        # not in func/
    "derivatives/sub-01/func/sub-01_bold.nii": 6,  # not a subject of the dataset
    "sub-01/func/sub-01_task-rest_sbref.nii": 7,  # not a _bold file
}


@needs_command
class DatasetFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        make_dataset(cls.workspace.path("ds"), {k: dataset_values(v) for k, v in {**DATASET, **IGNORED}.items()})
        cls.one = run_command(cls.workspace.root, "--out", "one", "--jobs", 1, "--censor-above", "0.2", "ds")
        cls.many = run_command(cls.workspace.root, "--out", "many", "--jobs", 3, "--censor-above", "0.2", "ds")

    def test_every_bold_run_gets_a_folder_below_its_subject_and_session(self):
        self.assertEqual(self.one.returncode, 0, describe(self.one))
        expected = ["sub-01/sub-01_task-rest_bold", "sub-02/ses-1/sub-02_ses-1_task-rest_bold",
                    "sub-02/ses-2/sub-02_ses-2_task-rest_bold", "sub-02/ses-2/sub-02_ses-2_task-rest_run-2_bold"]
        for relative in expected:
            self.assertTrue(os.path.isfile(self.workspace.path("one", relative, "results.json")), relative)
        top = sorted(os.listdir(self.workspace.path("one")))
        self.assertEqual(top, sorted([".qualmira-out", "sub-01", "sub-02"] + command_support.GROUP_FILES))
        self.assertEqual(read_text(self.workspace.path("one", ".qualmira-out")), command_support.out_marker())

    def test_group_tsv_has_a_row_per_input_from_its_results(self):
        rows = read_tsv(self.workspace.path("one", "group.tsv"))
        self.assertEqual(rows[0], GROUP_HEADER)
        self.assertEqual([row[0] for row in rows[1:]], ["ds/" + path for path in sorted(DATASET)])
        for row in rows[1:]:
            with self.subTest(row[0]):
                folder = Folder(self.workspace.path("one", row[1]))
                s = folder.results["summary"]
                self.assertEqual(row[2], "x".join(str(d) for d in s["dims"]))
                self.assertEqual(float(row[3]), s["medianTsnr"])
                self.assertEqual(float(row[4]), s["medianTsnrDetrended"])
                self.assertEqual(int(row[5]), s["tsnrLeftOut"])
                self.assertEqual(float(row[6]), s["meanOutlierFraction"])
                self.assertEqual(int(row[7]), folder.results["censor"]["censored"])
                self.assertEqual(int(row[8]), sum(r[2] for r in folder.csv(os.path.basename(row[1]))[1]))
                self.assertEqual(float(row[9]), s["meanDvars"])
                self.assertEqual(row[10], folder.results["values"])
                self.assertEqual(row[11], "no" if s["thresholdOutOfReach"] else "yes")
                self.assertEqual(row[12], "completed")

    def test_several_jobs_give_the_same_folders_and_table(self):
        self.assertEqual(self.many.returncode, 0, describe(self.many))
        self.assertEqual(read_text(self.workspace.path("many", "group.tsv")),
                         read_text(self.workspace.path("one", "group.tsv")))
        self.assertEqual(tree(self.workspace.path("many")), tree(self.workspace.path("one")))
        for relative in [r[1] for r in read_tsv(self.workspace.path("one", "group.tsv"))[1:]]:
            name = os.path.basename(relative)
            for file in (name + ".csv", name + "_volumes.tsv", name + "_censor.1D", "log.txt"):
                self.assertEqual(read_text(self.workspace.path("many", relative, file)).replace("/many/", "/one/"),
                                 read_text(self.workspace.path("one", relative, file)), file)
        # The index links each run's report below its subject and session, whatever the jobs.
        index = read_text(self.workspace.path("many", "index.html"))
        self.assertEqual(index, read_text(self.workspace.path("one", "index.html")))
        for relative in [r[1] for r in read_tsv(self.workspace.path("one", "group.tsv"))[1:]]:
            name = os.path.basename(relative)
            for link in (relative + "/report.html", relative + "/quicklook.png", relative + "/" + name + ".csv"):
                self.assertIn('href="%s"' % link, index)
        # Each input's output comes whole: its log follows its own heading.
        blocks = self.many.stdout.split("== Qualmira on ")[1:]
        self.assertEqual(len(blocks), 4)
        for block in blocks:
            name = block.split(" -> ")[0]
            self.assertIn("VTC dimensions x:10, y:8, z:4, t:24", block)
            self.assertEqual(block.count("Plugin Successfully completed"), 1, name)


@needs_command
class ParallelRunsCutShort(unittest.TestCase):
    """Four inputs of a few seconds each, two at a time, cut short while they write."""

    def setUp(self):
        import numpy
        self.workspace = Workspace(self.addCleanup)
        rng = numpy.random.default_rng(9)
        base = numpy.rint(rng.normal(800, 30, size=(96, 96, 24, 60))).astype(numpy.int16)
        for k in range(4):
            save_nifti(self.workspace.path("run%d.nii" % k), base + numpy.int16(k))
        self.inputs = ["run%d.nii" % k for k in range(4)]
        first = run_command(self.workspace.root, "--out", "out", "--jobs", 2, *self.inputs)
        self.assertEqual(first.returncode, 0, describe(first))
        self.before = {name: read_text(self.workspace.path("out", name[:-4], "results.json")) for name in self.inputs}
        self.group = read_text(self.workspace.path("out", "group.tsv"))
        self.index = read_text(self.workspace.path("out", "index.html"))

    def cut_short(self, sig, group):
        process = start_command(self.workspace.root, "--out", "out", "--jobs", 2, "--mean-sd", "--censor-above", "0.1",
                                *self.inputs)
        self.addCleanup(lambda: process.poll() is not None or kill_group(process))
        self.assertTrue(wait_for_unfinished_folder(self.workspace.path("out", "run0"), process))
        if group:
            kill_group(process, sig)
        else:
            process.send_signal(sig)
        _, stderr = process.communicate(timeout=command_support.RUN_TIMEOUT)
        return process, stderr

    def assert_folders_whole(self, left=()):
        for name in self.inputs:
            folder = self.workspace.path("out", name[:-4])
            state = read_text(os.path.join(folder, "results.json"))
            # Each folder is the earlier run's or a complete new one, never half of one.
            if state != self.before[name]:
                self.assertIn("input: " + self.workspace.path(name), read_text(os.path.join(folder, ".qualmira-run")))
                self.assertTrue(os.path.isfile(os.path.join(folder, name[:-4] + "_censor.1D")))
            else:
                self.assertNotIn("temporal_mean.nii.gz", os.listdir(folder))
        hidden = [n for n in os.listdir(self.workspace.path("out")) if n.startswith(".") and n != ".qualmira-out"]
        self.assertEqual(hidden, list(left))

    def test_a_signal_to_the_command_alone_puts_back_every_folder_being_written(self):
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            with self.subTest(signal=sig.name):
                process, stderr = self.cut_short(sig, group=False)
                self.assertEqual(process.returncode, status, stderr)
                self.assertTrue(stderr.endswith("qualmira run: interrupted\n"), stderr)
                self.assertIn("qualmira run: interrupted; nothing of run0.nii was kept\n", stderr)
                self.assert_folders_whole()
                # An interrupted run leaves the earlier table and index.
                self.assertEqual(read_text(self.workspace.path("out", "group.tsv")), self.group)
                self.assertEqual(read_text(self.workspace.path("out", "index.html")), self.index)

    def test_the_children_of_a_killed_command_put_their_folders_back_and_end(self):
        process, _ = self.cut_short(signal.SIGKILL, group=False)
        self.assertEqual(process.returncode, -signal.SIGKILL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                os.killpg(process.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        self.assertRaises(ProcessLookupError, os.killpg, process.pid, 0)
        # The leases stay, as after any run killed outright; the next run finds their writer gone.
        self.assert_folders_whole(left=[".qualmira-leases"])
        again = run_command(self.workspace.root, "--out", "out", "--jobs", 2, *self.inputs)
        self.assertEqual(again.returncode, 0, describe(again))


@needs_command
class ParallelStarts(unittest.TestCase):
    """Children forked right after the command starts its threads: each must end. A child that
    inherits a lock another thread held at the fork (a thread still starting, say) waits for ever."""

    def test_runs_of_two_inputs_at_once_end_every_time(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        rng = numpy.random.default_rng(5)
        for name in ("a.nii", "b.nii"):
            save_nifti(workspace.path(name), numpy.rint(rng.normal(1000, 20, size=(16, 16, 8, 40))).astype(numpy.int16))
        for round in range(12):
            with self.subTest(round=round):
                process = start_command(workspace.root, "--out", "out%d" % round, "--jobs", 4, "a.nii", "b.nii")
                try:
                    out, err = process.communicate(timeout=command_support.RUN_TIMEOUT)
                except subprocess.TimeoutExpired:
                    kill_group(process)
                    process.communicate()
                    self.fail("the run of two inputs at once did not end")
                self.assertEqual(process.returncode, 0, err)
                self.assertTrue(os.path.isfile(workspace.path("out%d" % round, "b", "results.json")))


@needs_command
class ParallelProgress(unittest.TestCase):
    def test_a_terminal_shows_a_line_per_running_input(self):
        workspace = Workspace(self.addCleanup)
        make_dataset(workspace.path("ds"), {k: dataset_values(v) for k, v in DATASET.items()})
        status, shown = command_support.run_with_terminal(workspace.root, "--jobs", 2, "--out", "out", "ds")
        self.assertEqual(status, 0, shown)
        # Each redraw shows every running input's latest stage: stages that follow each other quickly
        # may never be drawn, but those shown run in order, from the first to the last.
        stages = {}
        for line in shown.replace("\x1b[J", "\n").split("\r\n"):
            if "qualmira run: ds/" not in line:
                continue
            label, state = line[line.index("qualmira run: ") + 14:].rsplit(": ", 1)
            if not stages.get(label) or stages[label][-1] != state:
                stages.setdefault(label, []).append(state)
        self.assertEqual(sorted(stages), ["ds/" + path for path in sorted(DATASET)])
        order = ["starting", "loading", "running the plug-in", "writing the outputs"]
        for label, seen in stages.items():
            with self.subTest(input=label):
                self.assertEqual(seen[0], "starting", seen)
                self.assertEqual(seen[-1], "writing the outputs", seen)
                ranks = [order.index("loading" if s.startswith("loading ") else s) for s in seen]
                self.assertEqual(ranks, sorted(ranks), seen)
        # On a narrow terminal a line keeps the end of the name, so that it never wraps.
        status, narrow = command_support.run_with_terminal(workspace.root, "--jobs", 2, "--out", "narrow", "ds",
                                                           columns=50)
        self.assertEqual(status, 0, narrow)
        lines = [line for line in narrow.replace("\x1b[J", "\n").split("\r\n") if "qualmira run: " in line]
        self.assertTrue(lines)
        for line in lines:
            line = line[line.index("qualmira run: "):]
            self.assertLessEqual(len(line), 49, line)
        self.assertIn("qualmira run: ...", narrow)

    def test_a_terminal_ten_columns_wide_gets_progress_lines_that_fit(self):
        workspace = Workspace(self.addCleanup)
        for index, name in enumerate(("ümlaut_lauf.nii", "second.nii.gz")):
            save_nifti(workspace.path(name), dataset_values(index + 7))
        status, shown = command_support.run_with_terminal(workspace.root, "--jobs", 2, "--out", "out",
                                                          "ümlaut_lauf.nii", "second.nii.gz", columns=10)
        self.assertEqual(status, 0, shown)
        for name in ("ümlaut_lauf", "second"):
            self.assertTrue(os.path.isfile(workspace.path("out", name, "results.json")), name)
        # Each block of progress lines is rubbed out by "\r ESC[nA ESC[J" (n: its lines) before
        # anything else is written: the n lines before each such mark are one block as drawn.
        parts = re.split(r"\r\x1b\[(\d+)A\x1b\[J", shown)
        blocks = [parts[i - 1].split("\r\n")[-int(parts[i]) - 1:-1] for i in range(1, len(parts), 2)]
        self.assertTrue(blocks, shown)
        for block in blocks:
            self.assertIn(len(block), (1, 2), block)
            for line in block:
                self.assertNotIn("\ufffd", line)  # cut at a character's start
                self.assertLessEqual(len(line), 10, line)
                self.assertTrue(line.startswith("..."), line)


if __name__ == "__main__":
    command_support.main()
