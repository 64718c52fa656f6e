"""`qualmira run` case by case: arguments, what stands in the output folder before, the exit status, the
line the user reads and the files that stand there after. Errors are one line each, and leave nothing
of the input behind; folders the command did not write are never touched."""

import concurrent.futures
import os
import re
import shutil
import unittest

import command_support
from command_support import describe, needs_command, nibabel_data, run_command, save_nifti
from harness import Workspace

FUNCTIONAL = nibabel_data("functional.nii")
ANATOMICAL = nibabel_data("anatomical.nii")
SMALL = ["--phantom", "8x8x4x40"]
HINT = " (qualmira run --help lists the options)"


def save_scaled(path, values, slope, intercept):
    """`values` saved as they are, then scl_slope and scl_inter written into the header's bytes."""
    import struct
    save_nifti(path, values)
    with open(path, "r+b") as f:
        f.seek(112)
        f.write(struct.pack("<ff", slope, intercept))


def user_folder(w):
    os.makedirs(w("o17", "phantom"))
    for name, text in (("results.json", "{}"), ("thesis.txt", "chapter 1")):
        with open(w("o17", "phantom", name), "w") as f:
            f.write(text)


def earlier_run_with_stray_file(w):
    assert run_command(w(), "--out", "o18", *SMALL).returncode == 0
    with open(w("o18", "phantom", "stray.txt"), "w") as f:
        f.write("mine")


def linked_output_folder(w):
    os.makedirs(w("o19"))
    os.makedirs(w("elsewhere19"))
    os.symlink(w("elsewhere19"), w("o19", "phantom"))


def linked_out(w):
    os.makedirs(w("real20"))
    os.symlink(w("real20"), w("o20"))


def earlier_run_with_settings(w):
    with open(w("autocorr.ini"), "w") as f:
        f.write("CREATE_LAGGED_AUTOCORR_MAP = yes\n")
    assert run_command(w(), "--out", "o21", *SMALL, "--settings", "autocorr.ini").returncode == 0
    os.remove(w("autocorr.ini"))


def earlier_run_of_functional(w):
    assert run_command(w(), "--out", "o22", FUNCTIONAL).returncode == 0


def users_index(w):
    os.makedirs(w("o30"))
    with open(w("o30", "index.html"), "w") as f:
        f.write("<!DOCTYPE html>\n<p>my own page</p>\n")


def left_copy_of_the_index(w):
    """What a run killed while it wrote index.html leaves: its hidden copy, which the marker lists."""
    os.makedirs(w("o49"))
    with open(w("o49", ".qualmira-out"), "w") as f:
        f.write("tool: qualmira run\noutput: index.html\noutput: .index.html.new\n")
    with open(w("o49", ".index.html.new"), "w") as f:
        f.write("<!DOCTYPE html>\n<p>half")


def earlier_index_beside_users_table(w):
    """An index.html an earlier version wrote (its comment line), and a group.tsv of the user's."""
    os.makedirs(w("o51"))
    with open(w("o51", "index.html"), "w") as f:
        f.write("<!DOCTYPE html>\n<!-- qualmira run: the index of the runs in this folder; the next run of several "
                "inputs replaces it -->\n")
    with open(w("o51", "group.tsv"), "w") as f:
        f.write("my own table\n")


def user_group_table(w):
    os.makedirs(w("o45"))
    with open(w("o45", "group.tsv"), "w") as f:
        f.write("my own table\n")


def linked_subject_folder(w):
    os.makedirs(w("o47"))
    os.makedirs(w("elsewhere37"))
    os.symlink(w("elsewhere37"), w("o47", "sub-01"))


def nothing(w):
    pass


# (case, preparation, arguments, exit status, (stream, the line: exact, or re.compile(...)),
#  files after: {path: True (there) | False (not there) | [every file and folder below it]})
CASES = [
    ("missing file", nothing, ["--out", "o1", "{w}/missing.nii.gz"], 2,
     ("stderr", "qualmira run: cannot open {w}/missing.nii.gz: no such file"), {"o1": False}),
    ("not 4-D", nothing, ["--out", "o2", ANATOMICAL], 2,
     ("stderr", re.compile(r"qualmira run: .*anatomical\.nii is not 4-D.*")), {"o2": []}),
    ("unsupported datatype", nothing, ["--out", "o3", "{w}/complex.nii"], 2,
     ("stderr", re.compile(r"qualmira run: .*datatype complex64 is not supported.*")), {"o3": []}),
    ("output folder is a file", nothing, ["--out", "a_file", FUNCTIONAL], 2,
     ("stderr", "qualmira run: cannot use the output folder a_file: it is a file"), {"a_file": True}),
    ("output folder below a file", nothing, ["--out", "a_file/out", FUNCTIONAL], 2,
     ("stderr", "qualmira run: cannot write into the output folder a_file/out: Not a directory"), {}),
    ("missing settings file", nothing, ["--out", "o6", "--settings", "none.ini", FUNCTIONAL], 2,
     ("stderr", "qualmira run: cannot open the settings file none.ini: no such file"), {"o6": False}),
    ("settings from a device", nothing, ["--out", "o7", "--settings", "/dev/zero", *SMALL], 2,
     ("stderr", "qualmira run: cannot open the settings file /dev/zero: it is not a regular file"), {"o7": False}),
    ("settings from a FIFO", nothing, ["--out", "o8", "--settings", "fifo", *SMALL], 2,
     ("stderr", "qualmira run: cannot open the settings file fifo: it is not a regular file"), {"o8": False}),
    ("input from a FIFO", nothing, ["--out", "o9", "fifo"], 2,
     ("stderr", "qualmira run: cannot open fifo: it is not a regular file"), {"o9": False}),
    ("settings file too large", nothing, ["--out", "o10", "--settings", "big.ini", *SMALL], 2,
     ("stderr", "qualmira run: cannot use the settings file big.ini: it is larger than 1 MiB"), {"o10": False}),
    ("every volume dropped", nothing, ["--out", "o11", "--drop-volumes", 20, FUNCTIONAL], 2,
     ("stderr", "qualmira run: cannot drop the first 20 volumes of functional: it has 20 volumes"), {"o11": []}),
    ("phantom larger than the host holds", nothing, ["--out", "o12", "--phantom", "65536x65536x1x1"], 2,
     ("stderr", "qualmira run: --phantom 65536x65536x1x1 would have 4294967296 values; the host holds at most "
                "1073741824"), {"o12": False}),
    ("phantom with input files", nothing, ["--out", "o13", *SMALL, FUNCTIONAL], 2,
     ("stderr", "qualmira run: --phantom is for a run without input files"), {"o13": False}),
    ("phantom size malformed", nothing, ["--phantom", "4x4x4"], 2,
     ("stderr", "qualmira run: --phantom takes NXxNYxNZxNT (whole numbers from 1 to 2147483647), not '4x4x4'"
                + HINT), {}),
    ("negative seed", nothing, ["--seed", "-1"], 2,
     ("stderr", "qualmira run: --seed takes a whole number from 0 to 2147483647, not '-1'" + HINT), {}),
    ("unknown option", nothing, ["--frobnicate"], 2,
     ("stderr", "qualmira run: unknown option '--frobnicate'" + HINT), {}),
    ("empty settings name", nothing, ["--settings", ""], 2,
     ("stderr", "qualmira run: --settings takes a FILE, not an empty text" + HINT), {}),
    ("a folder of the user's with a results.json", user_folder, ["--out", "o17"], 2,
     ("stderr", "qualmira run: o17/phantom exists and is not the output of an earlier run (it has no "
                ".qualmira-run); remove it or choose another --out"), {"o17/phantom": ["results.json", "thesis.txt"]}),
    ("an earlier run with a file of the user's in it", earlier_run_with_stray_file, ["--out", "o18", *SMALL], 2,
     ("stderr", "qualmira run: o18/phantom holds files that are not the output of an earlier run (stray.txt); "
                "remove them or choose another --out"), {"o18/phantom/stray.txt": True, "o18/phantom/results.json": True}),
    ("output folder is a symbolic link", linked_output_folder, ["--out", "o19", *SMALL], 2,
     ("stderr", "qualmira run: cannot use the output folder o19/phantom: it is a symbolic link, which is never "
                "replaced"), {"elsewhere19": []}),
    ("--out is a symbolic link to a folder", linked_out, ["--out", "o20", *SMALL], 0,
     ("stdout", "Outputs in o20/phantom/"), {"real20/phantom/results.json": True}),
    ("settings read from the folder the run replaces", earlier_run_with_settings,
     ["--out", "o21", *SMALL, "--settings", "o21/phantom/plugins/Qualmira.ini"], 0,
     ("stdout", "Added the 1+2 Lagged AutoCorrelation VMP"), {"o21/phantom/maps/autocorrelation.nii.gz": True}),
    ("input inside a folder the run replaces", earlier_run_of_functional,
     ["--out", "o22", FUNCTIONAL, "o22/functional/maps/tsnr.nii.gz"], 2,
     ("stderr", "qualmira run: cannot run on o22/functional/maps/tsnr.nii.gz: it lies inside o22/functional, which "
                "this run replaces; move it elsewhere or choose another --out"),
     {"o22/functional/maps/tsnr.nii.gz": True, "o22/tsnr": False}),
    ("a picture too wide to draw", nothing, ["--out", "o23", "wide.nii"], 0,
     ("stderr", re.compile(r"qualmira run: quicklook\.png is not drawn: the picture would be (\d+) x \d+ pixels, "
                           r"more than can be drawn")),
     {"o23/wide/wide.csv": True, "o23/wide/maps/outliers_max_z.nii.gz": True, "o23/wide/quicklook.png": False,
      "o23/wide/report.html": True, "o23/wide/results.json": True}),
    ("no picture asked for", nothing, ["--out", "o24", "--no-quicklook", *SMALL], 0,
     ("stdout", "Outputs in o24/phantom/"),
     {"o24/phantom/quicklook.png": False, "o24/phantom/phantom.csv": True, "o24/phantom/report.html": True}),
    ("options with an equals sign", nothing, ["--out=o25", "--phantom=8x8x4x40", "--seed=3"], 0,
     ("stdout", "== Qualmira on the synthetic phantom 8x8x4x40 (seed 3) -> o25/phantom"),
     {"o25/phantom/results.json": True}),
    ("an unusable file among good ones", nothing, ["--out", "o26", FUNCTIONAL, ANATOMICAL], 1,
     ("stdout", re.compile(r".*anatomical\.nii( +-){9} +error: .*anatomical\.nii is not 4-D.*")),
     {"o26/functional/results.json": True, "o26/anatomical": False, "o26/index.html": True}),
    ("a scaled file", nothing, ["--out", "o27", FUNCTIONAL], 0,
     ("stderr", re.compile(r"qualmira run: .*functional\.nii: scl_slope 0\.07540697 and scl_inter 3100\.7617 are "
                           r"applied; the plug-in gets the physical values, rounded to whole numbers \(\d+ values "
                           r"changed, each by at most 0\.5\)")),
     {"o27/functional/results.json": True, "o27/functional/report.html": True, "o27/index.html": False}),
    ("a scaled value beyond the 16-bit range", nothing, ["--out", "o60", "{w}/scaled_far.nii"], 2,
     ("stderr", "qualmira run: {w}/scaled_far.nii: int16 value 20000 at (x 1, y 0, z 0, t 0) scales to 40100, "
                "outside the int16 range -32768..32767 (scl_slope 2, scl_inter 100); the plug-in takes whole numbers in "
                "the int16 range (--no-scaling runs the plug-in on the stored values)"), {"o60": []}),
    ("a scaled file run on its stored values", nothing, ["--out", "o61", "--no-scaling", "{w}/scaled_far.nii"], 0,
     ("stderr", "qualmira run: {w}/scaled_far.nii: scl_slope 2 and scl_inter 100 are not applied (--no-scaling); "
                "the plug-in gets the stored values"), {"o61/scaled_far/results.json": True}),
    ("an intercept that is not a number", nothing, ["--out", "o62", "{w}/nan_intercept.nii"], 2,
     ("stderr", "qualmira run: {w}/nan_intercept.nii: scl_inter nan is not a finite number, so its values have no "
                "physical meaning; --no-scaling runs the plug-in on the stored values"), {"o62": []}),
    ("a slope of 0 means no scaling", nothing, ["--out", "o63", "{w}/zero_slope.nii"], 0,
     ("stdout", re.compile(r"Summary: median TSNR 43\.3 over 32 voxels with temporal mean above 100; median detrended "
                           r"TSNR .*; 0 volumes with outliers, 0 spikes; mean outlier fraction 0\.0000; mean DVARS "
                           r"20\.0")), {"o63/zero_slope/results.json": True}),
    ("an ending in capitals", nothing, ["--out", "o28", "LOUD.NII.GZ"], 0, ("stdout", "Outputs in o28/LOUD/"),
     {"o28/LOUD/LOUD.csv": True}),
    ("several inputs get an index", nothing, ["--out", "o29", FUNCTIONAL, "LOUD.NII.GZ"], 0,
     ("stdout", "Their index: o29/index.html"),
     {"o29/index.html": True, "o29/group.tsv": True, "o29/functional/report.html": True,
      "o29/LOUD/report.html": True}),
    ("several inputs at once", nothing, ["--out", "o50", "--jobs", "2", FUNCTIONAL, "LOUD.NII.GZ"], 0,
     ("stdout", "Output folders under o50/ (the table above also in o50/group.tsv)"),
     {"o50": sorted([".qualmira-out", "LOUD/", "functional/"] + command_support.GROUP_FILES + [
         folder + name for folder in ("LOUD/", "functional/") for name in (
             ".qualmira-run", "log.txt", "maps/", "maps.json", "maps/tsnr.nii.gz", "maps/outliers_max_z.nii.gz", "plugins/",
             "quicklook.png", "report.html", "results.json", folder[:-1] + ".csv", folder[:-1] + "_volumes.tsv",
             folder[:-1] + "_slices.tsv", "maps/tsnr_detrended.nii.gz", folder[:-1] + "_volumes.json", folder[:-1] + "_slices.json", folder[:-1] + "_bold.json",
             "transcript.jsonl")])}),
    ("a user's index.html in --out", users_index, ["--out", "o30", FUNCTIONAL, "LOUD.NII.GZ"], 2,
     ("stderr", "qualmira run: o30/index.html exists and is not the output of an earlier run (.qualmira-out does "
                "not list it); remove it or choose another --out"), {"o30": ["index.html"]}),
    ("the next run removes a copy of the index left by a killed one", left_copy_of_the_index,
     ["--out", "o49", *SMALL], 0, ("stdout", "Outputs in o49/phantom/"),
     {"o49/.index.html.new": False, "o49/phantom/results.json": True, "o49/index.html": False}),
    ("fractions without --round", nothing, ["--out", "o39", "{w}/fraction.nii"], 2,
     ("stderr", re.compile(r"qualmira run: .*fraction\.nii.*--round rounds every value to the nearest.*")),
     {"o39": []}),
    ("--round on fractions", nothing, ["--out", "o40", "--round", "{w}/fraction.nii"], 0,
     ("stdout", "Outputs in o40/fraction/"), {"o40/fraction/fraction_volumes.tsv": True}),
    ("--round on a value beyond 16 bits", nothing, ["--out", "o41", "--round", "{w}/huge.nii"], 2,
     ("stderr", re.compile(r"qualmira run: .*huge\.nii.*40000.*")), {"o41": []}),
    ("--censor-above beyond 1", nothing, ["--censor-above", "2"], 2,
     ("stderr", "qualmira run: --censor-above takes a number from 0 to 1, not '2'" + HINT), {}),
    ("--jobs 0", nothing, ["--jobs", "0"], 2,
     ("stderr", "qualmira run: --jobs takes a whole number from 1 to 64, not '0'" + HINT), {}),
    ("censoring", nothing, ["--out", "o42", "--censor-above", "0", *SMALL], 0,
     ("stdout", re.compile(r"Censored: \d+ of 40 volumes have an outlier fraction above 0: .* \(phantom_censor\.1D\)")),
     {"o42/phantom/phantom_censor.1D": True, "o42/phantom/phantom_volumes.tsv": True}),
    ("censoring without counts", nothing, ["--out", "o43", "--censor-above", "0.1", "--settings", "nocsv.ini", *SMALL],
     0, ("stderr", "qualmira run: phantom_censor.1D is not written: no counts: the plug-in wrote no CSV file "
                   "(WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE is off)"),
     {"o43/phantom/phantom_censor.1D": False, "o43/phantom/phantom_volumes.tsv": True}),
    ("a folder without runs", nothing, ["--out", "o44", "{w}/emptyds"], 2,
     ("stderr", "qualmira run: cannot run on {w}/emptyds: it holds no *_bold.nii or *_bold.nii.gz file in "
                "sub-*/func/ or sub-*/ses-*/func/"), {"o44": False}),
    ("a group.tsv of the user's", user_group_table, ["--out", "o45", FUNCTIONAL, "LOUD.NII.GZ"], 2,
     ("stderr", "qualmira run: o45/group.tsv exists and is not the output of an earlier run (.qualmira-out does "
                "not list it); remove it or choose another --out"), {"o45": ["group.tsv"]}),
    ("an earlier version's index in a run refused for the user's group.tsv", earlier_index_beside_users_table,
     ["--out", "o51", FUNCTIONAL, "LOUD.NII.GZ"], 2,
     ("stderr", "qualmira run: o51/group.tsv exists and is not the output of an earlier run (.qualmira-out does "
                "not list it); remove it or choose another --out"), {"o51": ["group.tsv", "index.html"]}),
    ("a subject's folder", nothing, ["--out", "o46", "{w}/ds/sub-01"], 0,
     ("stdout", "Outputs in o46/sub-01/sub-01_task-rest_bold/"),
     {"o46": ["sub-01/", "sub-01/sub-01_task-rest_bold/"] + sorted(
         "sub-01/sub-01_task-rest_bold/" + name for name in (
             ".qualmira-run", "log.txt", "maps/", "maps.json", "maps/tsnr.nii.gz", "maps/outliers_max_z.nii.gz", "plugins/",
             "quicklook.png", "report.html", "results.json", "sub-01_task-rest_bold.csv", "sub-01_task-rest_bold_volumes.tsv",
             "sub-01_task-rest_bold_slices.tsv", "maps/tsnr_detrended.nii.gz", "sub-01_task-rest_bold_volumes.json", "sub-01_task-rest_bold_slices.json", "sub-01_task-rest_bold.json",
             "transcript.jsonl"))}),
    ("a subject's folder that is a link", linked_subject_folder, ["--out", "o47", "{w}/ds/sub-01"], 2,
     ("stderr", "qualmira run: cannot use the output folder o47/sub-01: it is a symbolic link, which is never "
                "followed"), {"elsewhere37": []}),
    ("a run of a dataset's that fails leaves no subject folder", nothing, ["--out", "o48", "--drop-volumes", "20",
                                                                          "{w}/ds/sub-01"], 2,
     ("stderr", "qualmira run: cannot drop the first 20 volumes of sub-01_task-rest_bold: it has 20 volumes"),
     {"o48": []}),
    ("help", nothing, ["--help"], 0, ("stdout", "  --no-quicklook          do not draw quicklook.png"), {}),
]


@needs_command
class CommandLineCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        w = cls.workspace.path
        save_nifti(w("complex.nii"), numpy.ones((4, 4, 2, 5), dtype=numpy.complex64))
        # 32767 voxels in a row: the mosaic of one slice is wider than an image can be.
        rows = numpy.random.default_rng(5).integers(-20, 20, size=(32767, 1, 1, 20))
        save_nifti(w("wide.nii"), (1000 + rows).astype(numpy.int16))
        with open(w("a_file"), "w") as f:
            f.write("not a folder")
        with open(w("big.ini"), "wb") as f:
            f.write(b"// a comment\n" * 100000)
        os.mkfifo(w("fifo"))
        shutil.copy(nibabel_data("example4d.nii.gz"), w("LOUD.NII.GZ"))
        fractions = 500 + numpy.random.default_rng(6).normal(0, 20, size=(4, 4, 2, 12))
        save_nifti(w("fraction.nii"), fractions.astype(numpy.float32))
        huge = numpy.full((4, 4, 2, 6), 500, dtype=numpy.float32)
        huge[1, 1, 1, 3] = 40000
        save_nifti(w("huge.nii"), huge)
        # Stored 1000 and 20000 (scaled by 2 and 100 beyond int16); a NaN intercept; a slope of 0 beside an
        # intercept, which means no scaling (490, 510, 490, 510: TSNR 500 / sqrt(400 / 3), DVARS 20).
        far = numpy.full((4, 4, 2, 6), 1000, dtype=numpy.int16)
        far[1, 0, 0, 0] = 20000
        save_scaled(w("scaled_far.nii"), far, 2.0, 100.0)
        save_scaled(w("nan_intercept.nii"), far, 2.0, float("nan"))
        alternating = numpy.zeros((4, 4, 2, 4), dtype=numpy.int16)
        alternating[..., 0::2], alternating[..., 1::2] = 490, 510
        save_scaled(w("zero_slope.nii"), alternating, 0.0, 5000.0)
        os.makedirs(w("emptyds", "sub-01", "anat"))
        shutil.copy(FUNCTIONAL, w("emptyds", "sub-01", "anat", "sub-01_T1w_bold.nii"))
        os.makedirs(w("ds", "sub-01", "func"))
        shutil.copy(FUNCTIONAL, w("ds", "sub-01", "func", "sub-01_task-rest_bold.nii"))
        with open(w("nocsv.ini"), "w") as f:
            f.write("WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = No\n")
        for _, prepare, *_ in CASES:
            prepare(w)

        def run(case):
            args = [str(a).replace("{w}", cls.workspace.root) for a in case[2]]
            return run_command(cls.workspace.root, *args, timeout=120)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            cls.runs = list(pool.map(run, CASES))

    def test_each_case_ends_as_it_should(self):
        w = self.workspace.path
        for (label, _, args, status, (stream, line), files), run in zip(CASES, self.runs):
            with self.subTest(label):
                self.assertEqual(run.returncode, status, describe(run))
                lines = getattr(run, stream).splitlines()
                if isinstance(line, str):
                    self.assertIn(line.replace("{w}", self.workspace.root), lines, describe(run))
                else:
                    self.assertTrue(any(line.fullmatch(text) for text in lines), describe(run))
                if status == 2 and stream == "stderr":
                    self.assertEqual(len(run.stderr.splitlines()), 1, describe(run))
                for path, expected in files.items():
                    if expected is True or expected is False:
                        self.assertEqual(os.path.lexists(w(path)), expected, path + "\n" + describe(run))
                    else:
                        self.assertEqual(command_support.tree(w(path)), expected, path)

    def test_the_wide_picture_is_refused_for_its_width_and_said_so_in_the_results(self):
        run = self.runs[[c[0] for c in CASES].index("a picture too wide to draw")]
        width = int(re.search(r"the picture would be (\d+) x", run.stderr).group(1))
        self.assertGreater(width, 32767)
        results = command_support.read_json(self.workspace.path("o23", "wide", "results.json"))
        self.assertIsNone(results["quicklook"])
        self.assertIn("quicklook.png is not drawn: the picture would be %d x" % width, results["quicklookNote"])
        self.assertTrue(results["summary"]["completed"])

    def test_refusals_leave_no_hidden_folders_or_locks(self):
        for out in ("o17", "o18", "o19", "o22"):
            hidden = [name for name in os.listdir(self.workspace.path(out)) if name.startswith(".")]
            self.assertEqual(hidden, [], out)


if __name__ == "__main__":
    command_support.main()
