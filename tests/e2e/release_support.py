"""What the release's tests share: a small BIDS dataset, and the check that two output folders hold the same
files with the same bytes."""

import filecmp
import json
import os

import numpy

from command_support import save_nifti


def make_dataset(root):
    """Two subjects, one with two sessions, each run a small int16 series with a spike of its own."""
    rng = numpy.random.default_rng(11)
    os.makedirs(root)
    with open(os.path.join(root, "dataset_description.json"), "w") as f:
        json.dump({"Name": "container check", "BIDSVersion": "1.8.0"}, f)
    for i, folder in enumerate(["sub-01/func", "sub-02/ses-a/func", "sub-02/ses-b/func"]):
        os.makedirs(os.path.join(root, folder))
        values = (900 + 25 * rng.standard_normal((10, 9, 4, 24))).round().astype(numpy.int16)
        values[2 + i, 3, 1, 5 + 4 * i] += 500
        stem = folder.replace("/func", "").replace("/", "_")
        save_nifti(os.path.join(root, folder, stem + "_task-rest_bold.nii.gz"), values)


def listing(root):
    return sorted(os.path.relpath(os.path.join(r, n), root) for r, ds, fs in os.walk(root) for n in ds + fs)


def assert_same_outputs(test, expected, actual):
    """The same names in both folders, pictures among them, every file byte for byte."""
    test.assertEqual(listing(expected), listing(actual))
    files = [p for p in listing(expected) if os.path.isfile(os.path.join(expected, p))]
    test.assertTrue(any(p.endswith("quicklook.png") for p in files))
    _, mismatch, errors = filecmp.cmpfiles(expected, actual, files, shallow=False)
    test.assertEqual(([], []), (mismatch, errors))
