"""The files a run of several inputs leaves in --out for programs: group_bold.tsv (one row per run, read back from
the runs' metrics files, a failed run kept with its reason), dataset_description.json (a derivatives dataset,
naming the source dataset's DOI), and beside every TSV the command writes a JSON data dictionary of its columns."""

import json
import os
import unittest

import command_support
import synthetic_bold
from command_support import describe, needs_command, nibabel_data, read_json, read_text, run_command
from harness import Workspace


def read_tsv(path):
    text = read_text(path)
    assert text.endswith("\n") and "\r" not in text
    return [line.split("\t") for line in text[:-1].split("\n")]


def significant_digits(text):
    return text.lower().split("e")[0].lstrip("-").replace(".", "").strip("0")


def shortest(text):
    """Whether the text has as few significant digits as Python's shortest repr of the same double."""
    return significant_digits(text) == significant_digits(repr(float(text)))


@needs_command
class GroupFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import nibabel
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        for subject in ("01", "02"):
            func = w("ds", "sub-" + subject, "func")
            os.makedirs(func)
            command_support.save_nifti(os.path.join(func, "sub-%s_task-rest_bold.nii.gz" % subject),
                                       synthetic_bold.synthetic_values(seed=int(subject)))
        # Three volumes are not a series the plug-in's host takes as 4-D: a run that cannot run.
        nibabel.save(nibabel.Nifti1Image(numpy.ones((3, 3, 3), dtype=numpy.int16), numpy.eye(4)),
                     os.path.join(w("ds", "sub-02", "func"), "sub-02_task-flat_bold.nii.gz"))
        with open(w("ds", "dataset_description.json"), "w") as f:
            json.dump({"Name": "a small dataset", "BIDSVersion": "1.9.0", "DatasetDOI": "doi:10.0000/small"}, f)
        cls.ran = run_command(w(), "--out", "out", "ds", nibabel_data("functional.nii"))
        cls.out = w("out")

    def test_the_run_reports_the_input_that_could_not_run(self):
        # One input of several that cannot run is a run that failed; the others ran.
        self.assertEqual(self.ran.returncode, 1, describe(self.ran))

    def test_group_bold_has_a_row_per_run_with_every_metric_of_its_metrics_file(self):
        rows = read_tsv(os.path.join(self.out, "group_bold.tsv"))
        header = rows[0]
        self.assertEqual(header[0], "bids_name")
        self.assertEqual(header[-1], "qualmira_result")
        self.assertEqual(header[1:-1], sorted(header[1:-1]))
        self.assertEqual([r[0] for r in rows[1:]], ["sub-01_task-rest_bold", "sub-02_task-flat_bold",
                                                    "sub-02_task-rest_bold", "functional_bold"])
        folders = {"sub-01_task-rest_bold": "sub-01/sub-01_task-rest_bold",
                   "sub-02_task-rest_bold": "sub-02/sub-02_task-rest_bold", "functional_bold": "functional"}
        for row in rows[1:]:
            with self.subTest(row[0]):
                self.assertEqual(len(row), len(header))
                cells = dict(zip(header, row))
                if row[0] not in folders:
                    self.assertTrue(cells["qualmira_result"].startswith("error: "), cells["qualmira_result"])
                    self.assertEqual(set(row[1:-1]), {"n/a"})
                    continue
                metrics = read_json(os.path.join(self.out, folders[row[0]], row[0] + ".json"))
                numeric = {k: v for k, v in metrics.items() if v is None or isinstance(v, (int, float))
                           and not isinstance(v, bool)}
                self.assertEqual(sorted(numeric), header[1:-1])
                self.assertEqual(cells["qualmira_result"], metrics["qualmira_result"])
                for name, value in numeric.items():
                    if value is None:
                        self.assertEqual(cells[name], "n/a", name)
                    else:
                        self.assertEqual(float(cells[name]), value, name)
                        self.assertEqual(isinstance(value, int), "." not in cells[name] and "e" not in cells[name])
                        self.assertTrue(shortest(cells[name]), cells[name])

    def test_every_tsv_has_a_data_dictionary_of_its_columns(self):
        tables = [os.path.join(self.out, "group.tsv"), os.path.join(self.out, "group_bold.tsv"),
                  os.path.join(self.out, "functional", "functional_volumes.tsv"),
                  os.path.join(self.out, "sub-01", "sub-01_task-rest_bold", "sub-01_task-rest_bold_volumes.tsv"),
                  os.path.join(self.out, "functional", "functional_slices.tsv")]
        for table in tables:
            with self.subTest(os.path.basename(table)):
                dictionary = read_json(table[:-4] + ".json")
                self.assertEqual(list(dictionary), read_tsv(table)[0])
                for column, entry in dictionary.items():
                    self.assertEqual(sorted(entry), ["Description", "LongName", "Units"], column)
                    self.assertTrue(entry["LongName"] and entry["Description"], column)

    def test_the_dataset_description_marks_a_derivatives_dataset_from_its_source(self):
        description = read_json(os.path.join(self.out, "dataset_description.json"))
        self.assertEqual(description["DatasetType"], "derivative")
        self.assertEqual(description["GeneratedBy"][0]["Name"], "qualmira")
        self.assertTrue(description["GeneratedBy"][0]["Version"])
        self.assertEqual(description["SourceDatasets"], [{"DOI": "doi:10.0000/small"}])
        self.assertTrue(description["BIDSVersion"])

    def test_the_files_are_listed_as_the_commands_own(self):
        marker = read_text(os.path.join(self.out, ".qualmira-out")).splitlines()
        for name in ("group.tsv", "group.json", "group_bold.tsv", "group_bold.json", "dataset_description.json",
                     "index.html"):
            self.assertIn("output: " + name, marker)
        self.assertFalse([n for n in os.listdir(self.out) if n.endswith(".new")])

    def test_a_users_file_of_such_a_name_refuses_the_run(self):
        w = self.workspace.path
        os.makedirs(w("mine"))
        with open(w("mine", "dataset_description.json"), "w") as f:
            f.write("{}\n")
        completed = run_command(w(), "--out", "mine", nibabel_data("functional.nii"), nibabel_data("example4d.nii.gz"))
        self.assertEqual(completed.returncode, 2, describe(completed))
        self.assertEqual(completed.stderr, "qualmira run: mine/dataset_description.json exists and is not the output "
                                           "of an earlier run (.qualmira-out does not list it); remove it or choose "
                                           "another --out\n")
        self.assertEqual(read_text(w("mine", "dataset_description.json")), "{}\n")


if __name__ == "__main__":
    command_support.main()
