"""`qualmira run` takes the repetition time from the sidecars by BIDS inheritance (the `.json` beside the
file, then the `*_bold.json` files of its subject, session and dataset above it that name only its own
entities), else from the header; results.json and the report give both when they differ."""

import json
import os
import shutil
import unittest

import command_support
from command_support import Folder, describe, needs_command, nibabel_data, read_text, run_command
from harness import Workspace

FUNCTIONAL = nibabel_data("functional.nii")  # its header says 2 s

STEM = "sub-01_ses-1_task-rest_run-1_bold"


def write_json(path, value):
    with open(path, "w") as f:
        f.write(value if isinstance(value, str) else json.dumps(value))


# (case, the sidecars as {path below the dataset: content}, the repetition time used, the file that gave it)
CASES = [
    ("no sidecar", {}, 2.0, None),
    ("beside the file", {"sub-01/ses-1/func/" + STEM + ".json": {"RepetitionTime": 0.8}}, 0.8,
     "sub-01/ses-1/func/" + STEM + ".json"),
    ("the dataset's task file", {"task-rest_bold.json": {"RepetitionTime": 1.5}}, 1.5, "task-rest_bold.json"),
    ("the nearer level wins", {"task-rest_bold.json": {"RepetitionTime": 1.5},
                               "sub-01/sub-01_task-rest_bold.json": {"RepetitionTime": 1.2}}, 1.2,
     "sub-01/sub-01_task-rest_bold.json"),
    ("a level without the key passes it on", {"task-rest_bold.json": {"RepetitionTime": 1.5},
                                              "sub-01/ses-1/func/" + STEM + ".json": {"EchoTime": 0.03}}, 1.5,
     "task-rest_bold.json"),
    ("another task's file does not apply", {"task-motor_bold.json": {"RepetitionTime": 3.0}}, 2.0, None),
    ("another suffix does not apply", {"task-rest_sbref.json": {"RepetitionTime": 3.0}}, 2.0, None),
    ("the more specific file of one level wins", {"task-rest_bold.json": {"RepetitionTime": 1.5},
                                                  "task-rest_run-1_bold.json": {"RepetitionTime": 1.1}}, 1.1,
     "task-rest_run-1_bold.json"),
    ("a value that is no time above 0 is passed over", {"task-rest_bold.json": {"RepetitionTime": 1.5},
                                                        "sub-01/sub-01_task-rest_bold.json": {"RepetitionTime": -1}},
     1.5, "task-rest_bold.json"),
]


@needs_command
class RepetitionTimeFromSidecars(unittest.TestCase):
    def test_each_layout_gives_the_repetition_time_it_should(self):
        workspace = Workspace(self.addCleanup)
        for index, (label, sidecars, seconds, source) in enumerate(CASES):
            with self.subTest(label):
                ds = workspace.path("ds%d" % index)
                os.makedirs(os.path.join(ds, "sub-01", "ses-1", "func"))
                write_json(os.path.join(ds, "dataset_description.json"), {"Name": "t", "BIDSVersion": "1.8.0"})
                shutil.copy(FUNCTIONAL, os.path.join(ds, "sub-01", "ses-1", "func", STEM + ".nii"))
                for relative, content in sidecars.items():
                    write_json(os.path.join(ds, relative), content)
                out = "o%d" % index
                run = run_command(workspace.root, "--out", out, ds)
                self.assertEqual(run.returncode, 0, describe(run))
                folder = Folder(workspace.path(out, "sub-01", "ses-1", STEM))
                expected = {"seconds": seconds, "from": "sidecar" if source else "header", "header": 2.0,
                            "sidecarFile": os.path.join(ds, source) if source else None}
                self.assertEqual(folder.results["repetitionTime"], expected)
                report = read_text(folder.file("report.html"))
                if source and seconds != 2.0:
                    self.assertIn("RepetitionTime %s s of %s is used; the header says 2 s" % (
                        json.dumps(seconds), os.path.join(ds, source)), run.stderr)
                    self.assertIn("; the header says 2 s</td>", report)
                else:
                    self.assertNotIn("the header says", run.stderr)
                    self.assertIn("<th scope=\"row\">repetition time</th><td>2 s (the header&#39;s)</td>", report)

    def test_a_sidecar_that_is_no_json_is_passed_over_with_a_note(self):
        workspace = Workspace(self.addCleanup)
        shutil.copy(FUNCTIONAL, workspace.path("functional.nii"))
        write_json(workspace.path("functional.json"), "{not json")
        run = run_command(workspace.root, "--out", "o", "functional.nii")
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn("the sidecar %s is passed over" % workspace.path("functional.json"), run.stderr)
        self.assertEqual(Folder(workspace.path("o", "functional")).results["repetitionTime"]["from"], "header")


if __name__ == "__main__":
    command_support.main()
