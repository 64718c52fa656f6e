"""The metrics file `qualmira run` writes for each run: every image-quality metric checked against numpy code
written here from the definitions (to 1e-6 relative, exactly where the metric is a count) and against nipype's
own functions (to 1e-4: they compute in single precision), on nibabel's example4d.nii.gz and functional.nii and
on a synthetic file with a known drift, spike and two non-steady-state volumes, each with the default mask and
with --mask; the mask found in a derivatives folder (--masks-from); the file's name, provenance and sidecar."""

import hashlib
import json
import os
import re
import shutil
import unittest

import command_support
import iqm_oracles
import nipype_oracle
import synthetic_bold
from command_support import describe, needs_command, nibabel_data, read_json, run_command
from harness import Workspace

NUMPY_RELATIVE = 1e-6
NIPYPE_RELATIVE = 1e-4
COUNTS = ("dummy_trs", "size_x", "size_y", "size_z", "size_t", "qualmira_mask_voxels", "qualmira_outliers_total",
          "qualmira_spikes_total", "qualmira_voxels_left_out")


def handed_values(path, results):
    """The values the run measured: the stored ones, or the physical ones rounded when the run applied a scaling."""
    import nibabel
    import numpy
    image = nibabel.load(path)
    stored = numpy.asarray(image.dataobj.get_unscaled(), dtype=numpy.float64)
    scaling = results.get("scaling")
    if scaling and scaling.get("applied"):
        return numpy.rint(stored * scaling["slope"] + scaling["intercept"])
    return stored


def save_like(path, values, like):
    import nibabel
    import numpy
    image = nibabel.load(like)
    nibabel.save(nibabel.Nifti1Image(numpy.asarray(values, dtype=numpy.float32), image.affine), path)


def save_mask(path, mask, like):
    import nibabel
    import numpy
    nibabel.save(nibabel.Nifti1Image(numpy.asarray(mask, dtype=numpy.uint8), nibabel.load(like).affine), path)


def assert_close(test, got, expected, relative, label):
    if expected is None:
        test.assertIsNone(got, label)
        return
    test.assertIsNotNone(got, label)
    test.assertLessEqual(abs(got - expected), relative * max(abs(expected), 1e-12), "%s: %r against %r" %
                         (label, got, expected))


@needs_command
class Metrics(unittest.TestCase):
    """Each file with and without --mask: (label, file, folder, the mask's file or None)."""

    @classmethod
    def setUpClass(cls):
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        command_support.save_nifti(w("synthetic.nii.gz"), synthetic_bold.synthetic_values())
        files = {"example4d": nibabel_data("example4d.nii.gz"), "functional": nibabel_data("functional.nii"),
                 "synthetic": w("synthetic.nii.gz")}
        cls.runs = {"default": run_command(w(), "--out", "plain", *files.values())}
        cls.cases = []
        for name, path in files.items():
            cls.cases.append((name, path, w("plain", name), None))
            shape = numpy.asarray(__import__("nibabel").load(path).dataobj).shape
            mask = w(name + "_mask.nii.gz")
            save_mask(mask, synthetic_bold.box_mask(shape, margin=2), path)
            cls.runs[name] = run_command(w(), "--out", "masked", "--mask", mask, path)
            cls.cases.append((name + " with --mask", path, w("masked", name), mask))
        cls.seen = {}
        for label, path, folder, mask_file in cls.cases:
            results = read_json(os.path.join(folder, "results.json"))
            metrics = read_json(os.path.join(folder, name_of(path)))
            values = handed_values(path, results)
            if mask_file is None:
                mask = iqm_oracles.assessed_mask(values)
            else:
                mask = numpy.asarray(__import__("nibabel").load(mask_file).dataobj) != 0
            same = w(label.replace(" ", "_") + "_same.nii.gz")
            save_like(same, values, path)
            used_mask = w(label.replace(" ", "_") + "_used_mask.nii.gz")
            save_mask(used_mask, mask, path)
            cls.seen[label] = {"metrics": metrics, "results": results, "values": values, "mask": mask, "folder": folder,
                               "numpy": iqm_oracles.all_metrics(values, mask, values),
                               "nipype": nipype_oracle.nipype_metrics(same, used_mask)}

    def test_every_run_completes(self):
        for name, completed in self.runs.items():
            self.assertEqual(completed.returncode, 0, name + "\n" + describe(completed))

    def test_every_metric_agrees_with_numpy(self):
        for label, seen in self.seen.items():
            metrics = seen["metrics"]
            for name, expected in seen["numpy"].items():
                with self.subTest(label, metric=name):
                    if name in COUNTS and expected is not None:
                        self.assertEqual(metrics[name], expected)
                        self.assertIsInstance(metrics[name], int)
                    else:
                        assert_close(self, metrics[name], expected, NUMPY_RELATIVE, name)
                    self.assertEqual(name in metrics["qualmira_undefined"], expected is None)

    def test_the_metrics_agree_with_nipypes_own_functions(self):
        if not nipype_oracle.nipype_present():
            self.skipTest("python3-nipype is not installed")  # scripts/setup.sh installs it
        for label, seen in self.seen.items():
            for name, expected in seen["nipype"].items():
                with self.subTest(label, metric=name):
                    if name == "dummy_trs":
                        self.assertEqual(seen["metrics"][name], expected)
                    else:
                        assert_close(self, seen["metrics"][name], expected, NIPYPE_RELATIVE, name)

    def test_undefined_metrics_say_why(self):
        example = self.seen["example4d"]["metrics"]  # two volumes
        self.assertEqual(example["qualmira_undefined"]["aor"], "the outlier count needs at least 5 volumes")
        for name in ("dvars_nstd", "dvars_std", "dvars_vstd"):
            self.assertIsNone(example[name])
            self.assertEqual(example["qualmira_undefined"][name], "DVARS needs at least 3 volumes")
        self.assertIsNotNone(example["gcor"])
        # What the run told the user is among its warnings: no z-score of two volumes can pass 4.
        self.assertEqual([w for w in example["qualmira_warnings"] if "out of reach" in w],
                         ["with 2 volumes no z-score can pass MAX_DEVIATION 4 (the largest possible is (N - 1) / "
                          "sqrt(N) = 0.7071), so no volume can have outliers or spikes: the threshold is out of reach"])

    def test_the_commands_own_measures_agree_with_numpy_and_the_run(self):
        import numpy
        for label, seen in self.seen.items():
            metrics, values, mask = seen["metrics"], seen["values"], seen["mask"]
            results = seen["results"]
            with self.subTest(label):
                expected = iqm_oracles.temporal_mean_statistics(values, mask)
                for key, value in expected.items():
                    assert_close(self, metrics["qualmira_tmean_" + key], value, NUMPY_RELATIVE, key)
                self.assertEqual(metrics["qualmira_mask_voxels"], int(mask.sum()))
                self.assertEqual(metrics["provenance"]["mask"]["voxels"], int(mask.sum()))
                summary = results["summary"]
                self.assertEqual(metrics["qualmira_tsnr_median"], summary["medianTsnr"])
                self.assertEqual(metrics["qualmira_voxels_left_out"], summary["tsnrLeftOut"])
                self.assertEqual(metrics["qualmira_dvars_mean"], summary["meanDvars"])
                folder = seen["folder"]
                _, rows = command_support.read_csv_counts(os.path.join(folder, os.path.basename(folder) + ".csv"))
                self.assertEqual(metrics["qualmira_outliers_total"], sum(r[1] for r in rows))
                self.assertEqual(metrics["qualmira_spikes_total"], sum(r[2] for r in rows))
                self.assertIsNone(metrics["qualmira_censored_volumes"])
                self.assertEqual(metrics["qualmira_undefined"]["qualmira_censored_volumes"], "no --censor-above")
                self.assertEqual(metrics["qualmira_slice_spikes"], results["slices"]["sliceSpikes"])

    def test_size_and_spacing_come_from_the_header(self):
        import nibabel
        for label, path, folder, _ in self.cases:
            header = nibabel.load(path).header
            metrics = self.seen[label]["metrics"]
            with self.subTest(label):
                shape, zooms = header.get_data_shape(), header.get_zooms()
                self.assertEqual([metrics["size_" + a] for a in "xyzt"], list(shape[:4]))
                for axis, zoom in zip(("x", "y", "z", "tr"), zooms):
                    assert_close(self, metrics["spacing_" + axis], float(numpy_float32(zoom)), 1e-7, axis)

    def test_the_synthetic_file_shows_its_known_faults(self):
        metrics = self.seen["synthetic"]["metrics"]
        self.assertEqual(metrics["dummy_trs"], synthetic_bold.LEADING)
        # The slice-wide spike: after the leading volumes the plug-in counts the most outliers in its volume.
        _, rows = command_support.read_csv_counts(self.workspace.path("plain", "synthetic", "synthetic.csv"))
        steady = rows[synthetic_bold.LEADING:]
        self.assertEqual(max(steady, key=lambda r: r[1])[0], synthetic_bold.SPIKE_VOLUME + 1)
        self.assertGreater(metrics["aor"], 0)
        self.assertIn([synthetic_bold.SPIKE_VOLUME + 1, synthetic_bold.SPIKE_SLICE], metrics["qualmira_slice_spikes"])

    def test_the_mask_is_described_in_the_provenance(self):
        plain = self.seen["functional"]["metrics"]["provenance"]["mask"]
        self.assertEqual((plain["source"], plain["file"]), ("assessed", None))
        self.assertIn("temporal mean above 100", plain["rule"])
        masked = self.seen["functional with --mask"]["metrics"]["provenance"]["mask"]
        self.assertEqual((masked["source"], masked["file"]),
                         ("file", self.workspace.path("functional_mask.nii.gz")))


def numpy_float32(value):
    import numpy
    return numpy.float32(value)


def name_of(path):
    stem = os.path.basename(path).split(".")[0]
    return stem + ".json" if stem.endswith("_bold") else stem + "_bold.json"


@needs_command
class MetricsFile(unittest.TestCase):
    """Its name, the input's checksum, the sidecar's fields, and what --mask and --masks-from refuse or fall back on."""

    @classmethod
    def setUpClass(cls):
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        values = synthetic_bold.synthetic_values()
        cls.values = values
        func = w("ds", "sub-01", "ses-1", "func")
        os.makedirs(func)
        for run in (1, 2):
            command_support.save_nifti(os.path.join(func, "sub-01_ses-1_task-rest_run-%d_bold.nii.gz" % run), values)
        cls.sidecar = {"RepetitionTime": 2.0, "TaskName": "rest <b>", "SliceTiming": [0.0, 0.5, 1.0]}
        with open(os.path.join(func, "sub-01_ses-1_task-rest_run-1_bold.json"), "w") as f:
            json.dump(cls.sidecar, f)
        derivatives = w("deriv", "sub-01", "ses-1", "func")
        os.makedirs(derivatives)
        cls.brain = numpy.zeros(values.shape[:3], dtype=numpy.uint8)
        cls.brain[4:10, 3:9, 1:5] = 1
        affine = numpy.diag([3.0, 3.0, 3.0, 1.0])
        import nibabel
        nibabel.save(nibabel.Nifti1Image(cls.brain, affine),
                     os.path.join(derivatives, "sub-01_ses-1_task-rest_run-1_desc-brain_mask.nii.gz"))
        # On another grid, and of another run: neither is taken.
        nibabel.save(nibabel.Nifti1Image(numpy.ones((4, 4, 4), dtype=numpy.uint8), affine),
                     os.path.join(derivatives, "sub-01_ses-1_task-rest_run-1_space-T1w_desc-brain_mask.nii.gz"))
        nibabel.save(nibabel.Nifti1Image(cls.brain, affine),
                     os.path.join(derivatives, "sub-01_ses-1_task-rest_run-3_desc-brain_mask.nii.gz"))
        cls.ran = run_command(w(), "--out", "out", "--masks-from", "deriv", "ds")
        folder = w("out", "sub-01", "ses-1")
        cls.first = read_json(os.path.join(folder, "sub-01_ses-1_task-rest_run-1_bold",
                                           "sub-01_ses-1_task-rest_run-1_bold.json"))
        cls.second = read_json(os.path.join(folder, "sub-01_ses-1_task-rest_run-2_bold",
                                            "sub-01_ses-1_task-rest_run-2_bold.json"))

    def test_a_derivatives_mask_of_the_same_entities_on_the_grid_is_taken(self):
        self.assertEqual(self.ran.returncode, 0, describe(self.ran))
        mask = self.first["provenance"]["mask"]
        self.assertEqual(mask["source"], "derivatives")
        self.assertEqual(mask["file"], self.workspace.path(
            "deriv", "sub-01", "ses-1", "func", "sub-01_ses-1_task-rest_run-1_desc-brain_mask.nii.gz"))
        self.assertEqual(mask["voxels"], int(self.brain.sum()))
        expected = iqm_oracles.all_metrics(self.values.astype("float64"), self.brain != 0, self.values)
        for name, value in expected.items():
            with self.subTest(name):
                if name == "dummy_trs":
                    self.assertEqual(self.first[name], value)
                else:
                    assert_close(self, self.first[name], value, NUMPY_RELATIVE, name)

    def test_an_input_without_one_takes_the_default_mask_and_says_so(self):
        mask = self.second["provenance"]["mask"]
        self.assertEqual((mask["source"], mask["file"]), ("assessed", None))
        note = ("the default mask: deriv holds no *_desc-brain_mask.nii.gz for "
                "sub-01_ses-1_task-rest_run-2_bold.nii.gz on its grid")
        self.assertEqual(mask["note"], note)
        self.assertIn(note, self.second["qualmira_warnings"])
        self.assertIn("qualmira run: ds/sub-01/ses-1/func/sub-01_ses-1_task-rest_run-2_bold.nii.gz: " + note + "\n",
                      self.ran.stderr)

    def test_the_sidecars_fields_are_kept_as_they_are(self):
        self.assertEqual(self.first["bids_meta"], self.sidecar)
        # The sidecar's repetition time is the run's, but spacing_tr stays the header's (1 s here).
        self.assertEqual(self.first["spacing_tr"], 1.0)
        self.assertEqual(read_json(self.workspace.path("out", "sub-01", "ses-1", "sub-01_ses-1_task-rest_run-1_bold",
                                                       "results.json"))["repetitionTime"]["seconds"], 2.0)
        self.assertNotIn("bids_meta", self.second)

    def test_the_provenance_names_the_tool_the_input_and_its_checksum(self):
        provenance = self.first["provenance"]
        path = self.workspace.path("ds", "sub-01", "ses-1", "func", "sub-01_ses-1_task-rest_run-1_bold.nii.gz")
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(provenance["input"], {"file": path, "sha256": digest})
        self.assertEqual(provenance["tool"], "qualmira run")
        self.assertTrue(provenance["motion_correction"].startswith("none"))
        self.assertEqual(provenance["settings"]["plugin"]["MAX_DEVIATION"], "4")
        self.assertEqual(provenance["settings"]["command"]["drop_volumes"], 0)
        self.assertEqual(self.first["qualmira_result"], "completed")
        self.assertEqual(self.first["qualmira_warnings"], [])

    def test_results_json_names_the_run_and_its_metrics_file_without_the_hosts_internals(self):
        results = read_json(self.workspace.path("out", "sub-01", "ses-1", "sub-01_ses-1_task-rest_run-1_bold",
                                                "results.json"))
        self.assertEqual(results["tool"], "qualmira run")
        self.assertEqual(results["result"], "completed")
        self.assertTrue(results["executed"])
        self.assertEqual(results["metricsFile"], "sub-01_ses-1_task-rest_run-1_bold.json")
        self.assertEqual(results["input"], self.workspace.path("ds", "sub-01", "ses-1", "func",
                                                               "sub-01_ses-1_task-rest_run-1_bold.nii.gz"))
        internals = {"objects", "objectsDistinct", "objectsDestroyed", "locale", "decimalPoint", "logTabShows",
                     "redraws", "vtcFileName", "runs"}
        self.assertEqual(internals & set(results), set())

    def test_the_files_name_follows_the_inputs_stem(self):
        w = self.workspace.path
        shutil.copy(nibabel_data("functional.nii"), w("plain.nii"))
        shutil.copy(nibabel_data("functional.nii"), w("x_bold.nii"))
        completed = run_command(w(), "--out", "named", "--drop-volumes", 3, "plain.nii", "x_bold.nii")
        self.assertEqual(completed.returncode, 0, describe(completed))
        self.assertTrue(os.path.isfile(w("named", "plain", "plain_bold.json")))
        self.assertTrue(os.path.isfile(w("named", "x_bold", "x_bold.json")))
        # The terminal's list of each folder's outputs names them (runs in parallel hand it on too).
        for name in ("plain_bold.json", "x_bold.json"):
            self.assertRegex(completed.stdout, r"\n  %s +the image-quality metrics" % re.escape(name))
        metrics = read_json(w("named", "plain", "plain_bold.json"))
        self.assertEqual(metrics["size_t"], 20)  # the header's, not the 17 measured
        self.assertEqual(metrics["provenance"]["settings"]["command"]["drop_volumes"], 3)
        # The metrics are those of the volumes measured; non-steady-state volumes are looked for in all.
        results = read_json(w("named", "plain", "results.json"))
        values = handed_values(w("plain.nii"), results)
        kept = values[..., 3:]
        expected = iqm_oracles.all_metrics(kept, iqm_oracles.assessed_mask(kept), values)
        self.assertEqual(metrics["dummy_trs"], expected["dummy_trs"])
        for name in ("tsnr", "aor", "gcor", "dvars_std"):
            assert_close(self, metrics[name], expected[name], NUMPY_RELATIVE, name)

    def test_masks_that_do_not_fit_are_refused_in_one_line(self):
        import numpy
        w = self.workspace.path
        save_mask(w("small_mask.nii.gz"), numpy.ones((3, 3, 3)), nibabel_data("functional.nii"))
        import nibabel
        nibabel.save(nibabel.Nifti1Image(numpy.ones((17, 21, 3, 2), dtype=numpy.uint8), numpy.eye(4)),
                     w("four_mask.nii.gz"))
        functional = nibabel_data("functional.nii")
        cases = (
            (("--mask", "small_mask.nii.gz", functional),
             "the mask %s is on a grid of 3x3x3 voxels, %s on one of 17x21x3" % (w("small_mask.nii.gz"), functional)),
            (("--mask", "four_mask.nii.gz", functional),
             "the mask %s is not 3-D (4 dimensions, the 4th of 2)" % w("four_mask.nii.gz")),
            (("--mask", "small_mask.nii.gz", "--masks-from", "deriv", functional),
             "--mask and --masks-from do not go together: give one mask for every input, or a folder to find "
             "each one's in"),
            (("--masks-from", "nowhere", functional), "--masks-from nowhere is not a folder"),
        )
        for arguments, line in cases:
            with self.subTest(arguments):
                completed = run_command(w(), "--out", "refused", *arguments)
                self.assertEqual(completed.returncode, 2, describe(completed))
                self.assertEqual(completed.stderr, "qualmira run: " + line + "\n")


if __name__ == "__main__":
    command_support.main()
