"""`qualmira run` on paths of every shape: a ".." after a symbolic link (resolved as the system resolves it,
for inputs and --out alike), paths at and beyond each limit (the plug-in's 260-byte buffers, the file
system's name length, the system's path length), input names like the command's own files and folders,
and names the records cannot hold. Each case is one run in a workspace of its own."""

import concurrent.futures
import os
import re
import unittest

from command_support import MARKER, Folder, describe, needs_command, read_text, run_command, save_nifti
from harness import Workspace

SMALL = ["--phantom", "8x8x4x40"]
SETTINGS = "MAX_DEVIATION = 2.5\n"
PLUGIN_PATH_LIMIT = 259  # the plug-in's path buffers hold 260 bytes with the terminator
NAME_MAX = 255
PATH_MAX = 4095
NAMED_FILE_ROOM = 16  # <name>_volumes.tsv and the like
ASIDE_ROOM = 10  # .NAME.previous


def small_values(nx):
    import numpy
    rng = numpy.random.default_rng(nx)
    return (1000 + rng.integers(-30, 31, size=(nx, 5, 4, 20))).astype(numpy.int16)


def write_input(path, nx):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    save_nifti(path, small_values(nx))


def padded_folder(w, base, total):
    """A folder below the workspace whose absolute path has `total` bytes (made of parts of up to 200)."""
    path = w(base)
    while len(path) < total:
        room = total - len(path) - 1  # bytes for the next part, after its "/"
        part = room if room <= 200 else 200 if room - 200 >= 2 else 198
        path = os.path.join(path, "d" * part)
    assert len(path) == total, (len(path), total)
    os.makedirs(path, exist_ok=True)
    return path


def settings_file(w):
    with open(w("settings.ini"), "w") as f:
        f.write(SETTINGS)
    return w("settings.ini")


class Case:
    def __init__(self, name, prepare, status, stderr=None, check=None):
        self.name, self.prepare, self.status, self.stderr, self.check = name, prepare, status, stderr, check


# --- links with ".." -----------------------------------------------------------------------------------

def linked_parent(w):
    """w/lnk -> w/deep/inner; run.nii.gz stands in w (5 voxels wide) and in w/deep (6 wide)."""
    os.makedirs(w("deep", "inner"))
    os.symlink(w("deep", "inner"), w("lnk"))
    write_input(w("run.nii.gz"), 5)
    write_input(w("deep", "run.nii.gz"), 6)


def input_through_link(w):
    linked_parent(w)
    return ["--out", "o", "lnk/../run.nii.gz"]


def check_input_through_link(test, w, completed):
    folder = Folder(w("o", "run"))
    test.assertEqual(folder.results["summary"]["dims"][0], 6, "the file the system names, in deep/")
    test.assertIn("input: %s\n" % w("deep", "run.nii.gz"), read_text(folder.file(MARKER)))


def out_through_link(w):
    linked_parent(w)
    return ["--out", "lnk/../o", "run.nii.gz"]


def check_out_through_link(test, w, completed):
    test.assertTrue(os.path.isfile(w("deep", "o", "run", "results.json")), "the folder the system names")
    test.assertFalse(os.path.exists(w("o")))


def dataset_through_link(w):
    os.makedirs(w("deep", "inner"))
    os.symlink(w("deep", "inner"), w("lnk"))
    write_input(w("deep", "ds", "sub-01", "func", "sub-01_task-rest_bold.nii.gz"), 6)
    os.makedirs(w("ds"))  # the folder a tidied path would name: empty
    return ["--out", "o", "lnk/../ds"]


def check_dataset_through_link(test, w, completed):
    folder = Folder(w("o", "sub-01", "sub-01_task-rest_bold"))
    test.assertEqual(folder.results["summary"]["dims"][0], 6)


# --- the plug-in's paths: its folder with /Qualmira.ini, and the CSV path beside the VTC ----------------

def plugins_path_of_length(length):
    """--out such that <out>/phantom/plugins/Qualmira.ini has `length` bytes."""
    def prepare(w):
        out = padded_folder(w, "p", length - len("/phantom/plugins/Qualmira.ini"))
        return ["--out", out, *SMALL, "--settings", settings_file(w)]
    return prepare


def csv_path_of_length(length):
    """--out such that the plug-in's CSV path <out>/<name>/<name>.csv has `length` bytes, its plug-in path shorter."""
    name = "r" * 30

    def prepare(w):
        write_input(w(name + ".nii.gz"), 5)
        out = padded_folder(w, "c", length - len("/%s/%s.csv" % (name, name)))
        return ["--out", out, w(name + ".nii.gz"), "--settings", settings_file(w)]
    return prepare


def check_settings_used(folder_of):
    """The plug-in read the settings file and wrote its CSV file into the output folder with them."""
    def check(test, w, completed):
        folder = Folder(folder_of(w, completed))
        test.assertNotIn("File not found", folder.log)
        test.assertNotIn("did not read the settings file", completed.stderr)
        csv = [n for n in os.listdir(folder.path) if n.endswith(".csv")]
        test.assertEqual(len(csv), 1, os.listdir(folder.path))
        test.assertTrue(read_text(folder.file(csv[0])).startswith("Volume, Outliers (stddev>2.5), Spikes (stddev:3)"))
        test.assertIn("Maximum Deviation: 2.5", folder.log)
        report = read_text(folder.file("report.html"))
        test.assertIn("2.5", report)
        test.assertEqual(sorted(os.listdir(folder.file("plugins"))), ["Qualmira.ini"])
    return check


def folder_in_out(w, completed):
    match = re.search(r"^== Qualmira on .* -> (.*)$", completed.stdout, re.M)
    return os.path.join(w(), match.group(1))


def check_own_paths(expected_in_log):
    inner = check_settings_used(folder_in_out)

    def check(test, w, completed):
        inner(test, w, completed)
        log = Folder(folder_in_out(w, completed)).log
        parameters = re.search(r"^Looking for parameters in (.*)$", log, re.M).group(1)
        own = folder_in_out(w, completed) + "/plugins/Qualmira.ini"
        # The plug-in cuts a log line at 255 bytes: the path it names is the start of the one it read.
        test.assertEqual(own.startswith(parameters), expected_in_log, parameters)
        if not expected_in_log:
            test.assertRegex(parameters, r"^/.*/qualmira-\w{6}/out/plugins/Qualmira\.ini$")
    return check


# --- names the file system or the system cannot take ----------------------------------------------------

def input_named(length, csv=True):
    def prepare(w):
        name = "n" * length
        write_input(w(name + ".nii.gz"), 5)
        args = ["--out", "o", name + ".nii.gz"]
        if not csv:
            with open(w("nocsv.ini"), "w") as f:
                f.write("WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = no\n")
            args += ["--settings", "nocsv.ini"]
        return args
    return prepare


def out_of_length(length):
    def prepare(w):
        return ["--out", padded_folder(w, "l", length), *SMALL, "--no-quicklook"]
    return prepare


# The longest path of a phantom run below --out: .phantom.previous/phantom_volumes.tsv.
PHANTOM_TAIL = len("/phantom") + ASIDE_ROOM + 1 + len("phantom") + NAMED_FILE_ROOM

# --- names like the command's own -----------------------------------------------------------------------

def input_named_like_group_table(w):
    write_input(w("group.tsv.nii.gz"), 5)
    write_input(w("index.html.nii"), 6)
    return ["--out", "o", "group.tsv.nii.gz", "index.html.nii"]


def check_named_like_group_table(test, w, completed):
    test.assertEqual(Folder(w("o", "group.tsv-2")).results["summary"]["dims"][0], 5)
    test.assertEqual(Folder(w("o", "index.html-2")).results["summary"]["dims"][0], 6)
    test.assertTrue(os.path.isfile(w("o", "group.tsv")))
    test.assertTrue(os.path.isfile(w("o", "index.html")))
    test.assertIn("group.tsv-2\t", read_text(w("o", "group.tsv")))


def input_named_like_subject(w):
    write_input(w("sub-01.nii.gz"), 5)
    write_input(w("ds", "sub-01", "func", "sub-01_task-rest_bold.nii.gz"), 6)
    return ["--out", "o", "sub-01.nii.gz", "ds"]


def check_named_like_subject(test, w, completed):
    test.assertEqual(Folder(w("o", "sub-01-2")).results["summary"]["dims"][0], 5)
    test.assertEqual(Folder(w("o", "sub-01", "sub-01_task-rest_bold")).results["summary"]["dims"][0], 6)


def input_with_line_break(w):
    write_input(w("a\nb.nii.gz"), 5)
    write_input(w("good.nii.gz"), 5)
    return ["--out", "o", "good.nii.gz", "a\nb.nii.gz"]


def input_with_tab(w):
    write_input(w("a\tb.nii.gz"), 5)
    write_input(w("c.nii.gz"), 6)
    return ["--out", "o", "a\tb.nii.gz", "c.nii.gz"]


def check_input_with_tab(test, w, completed):
    test.assertEqual(Folder(w("o", "a_b")).results["summary"]["dims"][0], 5)
    rows = [line.split("\t") for line in read_text(w("o", "group.tsv")).splitlines()]
    folder = rows[0].index("folder")
    test.assertEqual([row[folder] for row in rows[1:]], ["a_b", "c"])
    for row in rows[1:]:
        test.assertTrue(os.path.isdir(w("o", row[folder])), row[folder])


def header_without_data(w):
    import nibabel
    import numpy
    nibabel.save(nibabel.Nifti1Pair(small_values(5), numpy.eye(4)), w("pair.hdr"))
    os.unlink(w("pair.img"))
    write_input(w("good.nii.gz"), 5)
    return ["--out", "o", "good.nii.gz", "pair.hdr"]


def check_nothing_written(test, w, completed):
    test.assertFalse(os.path.exists(w("o", "good")), "refused before any run")


CASES = [
    Case("an input through a link and ..", input_through_link, 0, check=check_input_through_link),
    Case("--out through a link and ..", out_through_link, 0, check=check_out_through_link),
    Case("a dataset through a link and ..", dataset_through_link, 0, check=check_dataset_through_link),
    Case("the plug-in folder path at the plug-in's limit", plugins_path_of_length(PLUGIN_PATH_LIMIT), 0,
         check=check_own_paths(True)),
    Case("the plug-in folder path one beyond", plugins_path_of_length(PLUGIN_PATH_LIMIT + 1), 0,
         check=check_own_paths(False)),
    Case("the CSV path at the plug-in's limit", csv_path_of_length(PLUGIN_PATH_LIMIT), 0,
         check=check_own_paths(True)),
    Case("the CSV path one beyond", csv_path_of_length(PLUGIN_PATH_LIMIT + 1), 0, check=check_own_paths(False)),
    Case("a name whose CSV path cannot fit even through the link", input_named(235), 2,
         stderr=r"qualmira run: cannot run on n{235}\.nii\.gz: the plug-in's CSV file path, \d+ bytes even through "
                r"the host's short link, is more than the 259 bytes the plug-in takes; rename the input to a shorter "
                r"name, or switch the CSV file off in the settings"),
    Case("that name without the CSV file", input_named(235, csv=False), 0),
    Case("a name at the file system's limit", input_named(NAME_MAX - NAMED_FILE_ROOM, csv=False), 0),
    Case("a name one beyond", input_named(NAME_MAX - NAMED_FILE_ROOM + 1, csv=False), 2,
         stderr=r"qualmira run: cannot run on n{240}\.nii\.gz: its name, n{240}, is too long for the files named "
                r"after it in the file system of --out: it has 240 bytes, and at most 239 bytes fit \(255 bytes less "
                r"room for endings such as _volumes\.tsv\)"),
    Case("--out at the system's path limit", out_of_length(PATH_MAX - PHANTOM_TAIL), 0),
    Case("--out one beyond", out_of_length(PATH_MAX - PHANTOM_TAIL + 1), 2,
         stderr=r"qualmira run: cannot run on phantom: the paths in its output folder would have up to 4096 bytes, "
                r"more than the 4095 bytes the system takes; choose a shorter --out"),
    Case("inputs named like the group files", input_named_like_group_table, 0, check=check_named_like_group_table),
    Case("an input named like a dataset's subject", input_named_like_subject, 0, check=check_named_like_subject),
    Case("a name with a line break", input_with_line_break, 2,
         stderr=r"qualmira run: cannot run on a\\nb\.nii\.gz: its name holds a line break, which the output "
                r"folder's records cannot hold; rename it", check=check_nothing_written),
    Case("a name with a tab", input_with_tab, 0, check=check_input_with_tab),
    Case("a .hdr without its .img", header_without_data, 2,
         stderr=r"qualmira run: cannot run on pair\.hdr: the other file of its pair, pair\.img, is missing",
         check=check_nothing_written),
]


@needs_command
class PathShapes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outcomes = {}
        def run(case):
            workspace = Workspace(cls.addClassCleanup)
            args = case.prepare(workspace.path)
            return case.name, (workspace.path, run_command(workspace.root, *args))

        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            cls.outcomes = dict(pool.map(run, CASES))

    def test_each_shape_ends_as_it_should(self):
        for case in CASES:
            with self.subTest(case.name):
                w, completed = self.outcomes[case.name]
                self.assertEqual(completed.returncode, case.status, describe(completed))
                if case.stderr is not None:
                    lines = completed.stderr.splitlines()
                    self.assertEqual(len(lines), 1, completed.stderr)
                    self.assertRegex(lines[0], "^" + case.stderr + "$")
                if case.check is not None:
                    case.check(self, w, completed)


if __name__ == "__main__":
    unittest.main()
