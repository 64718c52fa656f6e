"""`./qualmira run` from the shell: the driver with the built host and plug-in, on the phantom and on
real NIfTI files, its output folders, summary, progress and the errors a user can act on."""

import os
import pty
import shutil
import struct
import subprocess
import unittest
import zlib

import harness
from harness import Workspace

DRIVER = os.path.join(harness.SOURCE_DIR, "standin", "qualmira_run.sh")
RUN_TIMEOUT = 120


def nibabel_data(name):
    """A file shipped with Debian's python3-nibabel (its test data)."""
    import nibabel
    return os.path.join(os.path.dirname(nibabel.__file__), "tests", "data", name)


def driver_environment():
    return dict(os.environ, QUALMIRA_RUN_HOST=harness.HOST, QUALMIRA_RUN_PLUGIN=harness.PLUGIN)


def run_driver(cwd, *args):
    """The driver as `./qualmira run ARGS` calls it, in folder `cwd`."""
    return subprocess.run(["bash", DRIVER] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          encoding="utf-8", errors="replace", timeout=RUN_TIMEOUT, env=driver_environment())


def describe(completed):
    return "exit %s\n--- stdout\n%s\n--- stderr\n%s" % (completed.returncode, completed.stdout, completed.stderr)


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def read_json(path):
    return harness.json.loads(read_text(path))


def read_csv_counts(path):
    """(header, [(volume, outliers, spikes), ...]) of the plug-in's CSV file, read independently."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    assert lines[-1] == "", "the file ends with CR LF"
    rows = [tuple(int(v) for v in line.split(",")) for line in lines[1:-1]]
    return lines[0], rows


def png_size(path):
    """Width and height from the PNG signature and IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    assert head[12:16] == b"IHDR"
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """Rows of (r, g, b) of an 8-bit RGB or RGBA PNG, decoded here (no imaging library needed)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
    assert depth == 8 and colour in (2, 6)
    bpp = 3 if colour == 2 else 4
    raw, stride, previous, rows, at = zlib.decompress(idat), width * bpp, bytearray(width * bpp), [], 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, bpp)])
        previous = line
    return rows


def raw_values(path):
    """The file's stored values (no scaling) as float64, x, y, z, t."""
    import nibabel
    import numpy
    return numpy.asarray(nibabel.load(path).dataobj.get_unscaled(), dtype=numpy.float64)


class Folder:
    """One output folder of a run."""

    def __init__(self, path):
        self.path = path
        self.results = read_json(os.path.join(path, "results.json"))
        self.maps = read_json(os.path.join(path, "maps.json"))
        self.log = read_text(os.path.join(path, "log.txt"))

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def csv(self, name):
        return read_csv_counts(self.file(name + ".csv"))

    def image(self, relative):
        import nibabel
        return nibabel.load(self.file(relative))

    def spike_volumes(self):
        """Volume numbers (from 1, as in the CSV) of the phantom's injected spikes."""
        return sorted(s["t"] + 1 for s in self.results["phantomSpikes"])


@unittest.skipIf(harness.WIN32, "the main job runs in the native build (the Win32 host draws no quick look)")
class PhantomRun(unittest.TestCase):
    """`./qualmira run` without files: the phantom into ./qualmira-out/phantom."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.first = run_driver(cls.workspace.root)
        cls.folder = Folder(cls.workspace.path("qualmira-out", "phantom"))
        cls.dropped = run_driver(cls.workspace.root, "--drop-volumes", 5, "--out", "dropped")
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
        outliers = numpy_map(self.folder, 1)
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


def numpy_map(folder, index):
    import numpy
    return numpy.asarray(folder.image(folder.maps["maps"][index]["values"]).dataobj, dtype=numpy.float32)


@unittest.skipIf(harness.WIN32, "the main job runs in the native build")
class RealFiles(unittest.TestCase):
    """Debian's nibabel test data: a real 17 x 21 x 3 x 20 acquisition and a 128 x 96 x 24 x 2 one."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.functional = nibabel_data("functional.nii")
        cls.example = nibabel_data("example4d.nii.gz")
        cls.one = run_driver(cls.workspace.root, "--mean-sd", "--out", "one", cls.functional)
        cls.two = run_driver(cls.workspace.root, "--out", "two", cls.functional, cls.example)
        cls.dropped = run_driver(cls.workspace.root, "--mean-sd", "--drop-volumes", 4, "--out", "dropped",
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
        mean = raw_values(self.functional).mean(axis=3)
        tsnr = numpy_map(folder, 0)
        chosen = tsnr[(mean > 100) & ~numpy.isnan(tsnr)].astype(numpy.float64)
        self.assertEqual(summary["brightVoxels"], int((mean > 100).sum()))
        self.assertEqual(summary["medianTsnr"], float(numpy.median(chosen)))
        self.assertIn("Summary: median TSNR %.1f over %d voxels" % (numpy.median(chosen), (mean > 100).sum()),
                      self.one.stdout)

    def test_temporal_mean_and_sd_are_the_datas(self):
        import numpy
        folder = Folder(self.workspace.path("one", "functional"))
        values = raw_values(self.functional)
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
        self.assertEqual(table[0].split(), ["file", "dimensions", "median", "TSNR", "volumes", "with", "outliers",
                                            "spikes", "result"])
        for line, path, name in ((table[2], self.functional, "functional"), (table[3], self.example, "example4d")):
            summary = Folder(self.workspace.path("two", name)).results["summary"]
            self.assertEqual(line.split(), [path, "x".join(str(d) for d in summary["dims"]),
                                            "%.1f" % summary["medianTsnr"], str(summary["volumesWithOutliers"]),
                                            str(summary["totalSpikes"]), "completed"])
        self.assertIn("Output folders under two/", self.two.stdout)

    def test_dropping_volumes_removes_the_first_ones(self):
        import numpy
        self.assertEqual(self.dropped.returncode, 0, describe(self.dropped))
        folder = Folder(self.workspace.path("dropped", "functional"))
        header, rows = folder.csv("functional")
        self.assertEqual(len(rows), 16)
        self.assertIn("VTC dimensions x:17, y:21, z:3, t:16", folder.log)
        kept = raw_values(self.functional)[..., 4:]
        mean = numpy.asarray(folder.image("temporal_mean.nii.gz").dataobj)
        self.assertTrue(numpy.array_equal(mean, (kept.sum(axis=3) / 16).astype(numpy.float32)))


@unittest.skipIf(harness.WIN32, "the main job runs in the native build")
class SettingsAndFolders(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def test_settings_file_is_used_and_kept_and_missing_counts_are_said(self):
        settings = self.workspace.path("mine.ini")
        text = b"CREATE_LAGGED_AUTOCORR_MAP = Yes\r\nWRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = No\r\n"
        with open(settings, "wb") as f:
            f.write(text)
        run = run_driver(self.workspace.root, "--settings", settings, "--out", "out", nibabel_data("functional.nii"))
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
        self.assertIn("quicklook.png: no counts", run.stderr)

    def test_quick_look_grows_by_one_mosaic_row_per_map(self):
        sizes = []
        for maps, keys in ((0, ("No", "No", "No")), (1, ("Yes", "No", "No")), (3, ("Yes", "Yes", "Yes"))):
            settings = self.workspace.path("maps%d.ini" % maps)
            with open(settings, "w") as f:
                f.write("CREATE_TSNR_MAP = %s\nCREATE_OUTLIER_MAP = %s\nCREATE_LAGGED_AUTOCORR_MAP = %s\n" % keys)
            run = run_driver(self.workspace.root, "--settings", settings, "--out", "maps%d" % maps, "--phantom",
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
        run = run_driver(self.workspace.root, "--out", "out", first, second)
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertEqual(sorted(os.listdir(self.workspace.path("out"))), ["run1", "run1-2"])
        self.assertTrue(os.path.isfile(self.workspace.path("out", "run1-2", "run1.csv")))

    def test_a_rerun_replaces_the_folder_and_a_failed_one_keeps_the_earlier(self):
        out = self.workspace.path("out")
        first = run_driver(self.workspace.root, "--out", out, "--phantom", "16x16x4x40")
        self.assertEqual(first.returncode, 0, describe(first))
        stray = os.path.join(out, "phantom", "stray.txt")
        with open(stray, "w") as f:
            f.write("from before")
        second = run_driver(self.workspace.root, "--out", out, "--phantom", "16x16x4x40", "--seed", 2)
        self.assertEqual(second.returncode, 0, describe(second))
        self.assertFalse(os.path.exists(stray))
        before = read_text(os.path.join(out, "phantom", "results.json"))
        failed = run_driver(self.workspace.root, "--out", out, "--phantom", "16x16x4x40", "--drop-volumes", 40)
        self.assertEqual(failed.returncode, 2, describe(failed))
        self.assertEqual(read_text(os.path.join(out, "phantom", "results.json")), before)
        self.assertEqual(sorted(os.listdir(out)), ["phantom"])

    def test_a_folder_of_the_users_is_not_replaced(self):
        mine = self.workspace.path("out", "phantom", "notes.txt")
        os.makedirs(os.path.dirname(mine))
        with open(mine, "w") as f:
            f.write("mine")
        run = run_driver(self.workspace.root, "--out", "out")
        self.assertEqual(run.returncode, 2, describe(run))
        self.assertIn("out/phantom exists and is not the output of an earlier run", run.stderr)
        self.assertEqual(os.listdir(self.workspace.path("out", "phantom")), ["notes.txt"])

    def test_help_lists_the_options(self):
        run = run_driver(self.workspace.root, "--help")
        self.assertEqual(run.returncode, 0, describe(run))
        for option in ("--out DIR", "--drop-volumes N", "--mean-sd", "--settings FILE", "FILE"):
            self.assertIn(option, run.stdout)


@unittest.skipIf(harness.WIN32, "the main job runs in the native build")
class UserErrors(unittest.TestCase):
    """Each error: one line on standard error, exit 2, and no output folder for the input."""

    @classmethod
    def setUpClass(cls):
        import nibabel
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        complex_path = cls.workspace.path("complex.nii")
        nibabel.save(nibabel.Nifti1Image(numpy.ones((4, 4, 2, 5), dtype=numpy.complex64), numpy.eye(4)),
                     complex_path)
        a_file = cls.workspace.path("a_file")
        with open(a_file, "w") as f:
            f.write("not a folder")
        functional = nibabel_data("functional.nii")
        anatomical = nibabel_data("anatomical.nii")
        missing = cls.workspace.path("missing.nii.gz")
        out = cls.workspace.path
        # (what, arguments, part of the message, the output folder and whether it is made at all)
        cls.cases = [
            ("missing file", ["--out", out("o1"), missing], "qualmira run: cannot open %s: no such file" % missing,
             out("o1"), False),
            ("not 4-D", ["--out", out("o2"), anatomical], "%s is not 4-D (it has 3 dimensions)" % anatomical,
             out("o2"), True),
            ("unsupported datatype", ["--out", out("o3"), complex_path], "is not supported", out("o3"), True),
            ("output folder is a file", ["--out", a_file, functional],
             "cannot use the output folder %s: it is a file" % a_file, None, False),
            ("output folder below a file", ["--out", os.path.join(a_file, "out"), functional],
             "cannot write into the output folder %s: Not a directory" % os.path.join(a_file, "out"), None, False),
            ("missing settings file", ["--out", out("o6"), "--settings", out("none.ini"), functional],
             "cannot open the settings file %s: no such file" % out("none.ini"), out("o6"), False),
            ("every volume dropped", ["--out", out("o7"), "--drop-volumes", 20, functional],
             "cannot drop the first 20 volumes of functional: it has 20 volumes", out("o7"), True),
        ]
        with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
            cls.runs = list(pool.map(lambda case: run_driver(cls.workspace.root, *case[1]), cls.cases))

    def test_each_error_is_one_line_with_exit_two_and_leaves_nothing(self):
        for (label, args, message, folder, made), run in zip(self.cases, self.runs):
            with self.subTest(label):
                self.assertEqual(run.returncode, 2, describe(run))
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, describe(run))
                self.assertIn(message, lines[0])
                if folder is not None:
                    self.assertEqual(os.path.isdir(folder), made, describe(run))
                    if made:
                        self.assertEqual(os.listdir(folder), [], describe(run))

    def test_datatype_message_names_the_datatype(self):
        run = self.runs[[c[0] for c in self.cases].index("unsupported datatype")]
        self.assertIn("datatype complex64 is not supported", run.stderr)

    def test_a_bad_file_among_good_ones_is_reported_and_the_others_run(self):
        good = nibabel_data("functional.nii")
        bad = nibabel_data("anatomical.nii")
        run = run_driver(self.workspace.root, "--out", "mixed", good, bad)
        self.assertEqual(run.returncode, 2, describe(run))
        self.assertEqual(sorted(os.listdir(self.workspace.path("mixed"))), ["functional"])
        rows = [line for line in run.stdout.splitlines() if line.startswith(bad)]
        self.assertEqual(len(rows), 1, run.stdout)
        self.assertIn("error: %s is not 4-D" % bad, rows[0])

    @unittest.skipIf(os.geteuid() == 0, "permissions do not bind the superuser")
    def test_a_folder_without_write_permission_is_refused(self):
        locked = self.workspace.path("locked")
        os.makedirs(locked)
        os.chmod(locked, 0o500)
        self.addCleanup(os.chmod, locked, 0o700)
        run = run_driver(self.workspace.root, "--out", locked)
        self.assertEqual(run.returncode, 2, describe(run))
        self.assertIn("cannot write into the output folder", run.stderr)
        self.assertEqual(os.listdir(locked), [])


@unittest.skipIf(harness.WIN32, "the main job runs in the native build")
class Progress(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def run_with_terminal(self, *args):
        """The driver with its standard error on a terminal; what that terminal received."""
        main, side = pty.openpty()
        process = subprocess.Popen(["bash", DRIVER] + [str(a) for a in args], cwd=self.workspace.root,
                                   stdout=subprocess.DEVNULL, stderr=side, env=driver_environment())
        os.close(side)
        received = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the terminal's other side closed
                break
            if not chunk:
                break
            received += chunk
        os.close(main)
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        return received.decode("utf-8", "replace")

    def test_loading_shows_progress_on_a_terminal_only(self):
        functional = nibabel_data("functional.nii")
        shown = self.run_with_terminal("--out", "tty", functional)
        self.assertIn("Sulcora: loading functional.nii   0%", shown)
        self.assertIn("Sulcora: loading functional.nii 100%", shown)
        piped = run_driver(self.workspace.root, "--out", "piped", functional)
        self.assertEqual(piped.returncode, 0, describe(piped))
        self.assertNotIn("loading", piped.stderr)


if __name__ == "__main__":
    harness.main()
