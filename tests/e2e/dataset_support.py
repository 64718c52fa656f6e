"""Shared pieces of the dataset tests: a small dataset in the BIDS layout, `qualmira bids` and
`qualmira status` run as the user runs them, and what their output folders hold, read independently."""

import gzip
import os
import subprocess
import zlib

from command_support import COMMAND, RUN_TIMEOUT, read_text

# Three subjects, 01 and 02 with two sessions, 03 without; two runs each; sub-03's run 2 damaged.
SUBJECTS = (("01", ("1", "2")), ("02", ("1", "2")), ("03", (None,)))
RUNS = (1, 2)
DAMAGED = "sub-03/func/sub-03_task-rest_run-2_bold.nii.gz"
SHAPE = (8, 8, 4, 30)


def run_relative_paths():
    """Every run's path below the dataset, in path order."""
    paths = []
    for subject, sessions in SUBJECTS:
        for session in sessions:
            folder = "sub-%s/%sfunc" % (subject, "ses-%s/" % session if session else "")
            for run in RUNS:
                name = "sub-%s_%stask-rest_run-%d_bold.nii.gz" % (subject, "ses-%s_" % session if session else "",
                                                                   run)
                paths.append(folder + "/" + name)
    return sorted(paths)


def output_folder_of(relative):
    """A run's folder below OUTPUT_DIR: subject and session, then the file's name without .nii.gz."""
    parts = relative.split("/")
    return "/".join(p for p in parts[:-1] if p != "func") + "/" + parts[-1][:-len(".nii.gz")]


def make_dataset(root, seed=1, damaged=True):
    """The dataset under `root`; the paths of its runs below it."""
    import nibabel
    import numpy
    rng = numpy.random.default_rng(seed)
    for relative in run_relative_paths():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        values = (1000 + rng.normal(0, 20, SHAPE)).astype(numpy.int16)
        nibabel.save(nibabel.Nifti1Image(values, numpy.diag([3.0, 3.0, 3.0, 1.0])), path)
    if damaged:
        with open(os.path.join(root, DAMAGED), "wb") as f:
            f.write(b"\x1f\x8b\x08\x00" + b"not deflate data" * 8)
    with open(os.path.join(root, "dataset_description.json"), "w") as f:
        f.write('{"Name": "test", "BIDSVersion": "1.8.0"}\n')
    return run_relative_paths()


def qualmira(cwd, *args, env=None, timeout=RUN_TIMEOUT):
    """`qualmira ARGS` in `cwd`; the CompletedProcess."""
    environment = dict(os.environ, **env) if env else None
    return subprocess.run([COMMAND] + [str(a) for a in args], cwd=cwd, capture_output=True, encoding="utf-8",
                          errors="replace", timeout=timeout, env=environment)


def marker_lines(folder):
    """The lines of a run folder's marker as (key, value) pairs, in order."""
    pairs = []
    for line in read_text(os.path.join(folder, ".qualmira-run")).splitlines():
        key, _, value = line.partition(": ")
        pairs.append((key, value))
    return pairs


def marker_value(folder, key):
    values = [v for k, v in marker_lines(folder) if k == key]
    return values[0] if values else None


def expected_record(path, relative):
    """The "from-" lines of a run made from `path`, computed here: size, time, the gzip trailer from the
    inflated data itself."""
    info = os.stat(path)
    lines = [("from-input", relative), ("from-size", str(info.st_size)), ("from-mtime-ns", str(info.st_mtime_ns))]
    with gzip.open(path, "rb") as f:
        data = f.read()
    lines += [("from-gzip-crc32", "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)),
              ("from-gzip-size", str(len(data) % 2 ** 32))]
    return lines


def group_rows(out):
    """group.tsv as {folder: row dict}."""
    lines = read_text(os.path.join(out, "group.tsv")).splitlines()
    heading = lines[0].split("\t")
    rows = [dict(zip(heading, line.split("\t"))) for line in lines[1:]]
    return {row["folder"]: row for row in rows}


def status_lines(completed):
    """`qualmira status` as {folder: state text} and its totals line."""
    lines = completed.stdout.splitlines()
    states = {}
    for line in lines[:-1]:
        folder, _, state = line.partition("\t")
        states[folder] = state
    return states, lines[-1] if lines else ""


def finished(folder):
    """Whether a run folder is whole: its marker lists every file in it, and results.json or failure.txt
    stands there."""
    listed = {v for k, v in marker_lines(folder) if k == "output"}
    present = set()
    for here, folders, files in os.walk(folder):
        relative = os.path.relpath(here, folder)
        prefix = "" if relative == "." else relative + "/"
        present |= {prefix + name + "/" for name in folders} | {prefix + name for name in files}
    present.discard(".qualmira-run")
    return present == listed and bool({"results.json", "failure.txt"} & present)
