"""The per-volume report of whole runs: the CSV file byte for byte and the log listing against an
independent computation, the phantom's injected spikes in the counts, the file's name and failures,
and the same inputs giving the same files in the native and the Win32 build."""

import collections
import os
import subprocess
import unittest

import harness
import plain_input
import reference_stats
import run_support
from harness import Workspace
from run_support import PHANTOM, PHANTOM_DIMS, PHANTOM_VOLUMES, SUCCESS_LINE, output_file


def write_parameters(workspace, name, text):
    """A plug-in folder of its own holding `text` as Qualmira.ini; its path."""
    folder = workspace.path(name)
    os.makedirs(folder)
    with open(os.path.join(folder, "Qualmira.ini"), "wb") as f:
        f.write(text.encode("ascii"))
    return folder


class RealFileReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        plugins = write_parameters(cls.workspace, "plugins-real",
                                   "MAX_DEVIATION = 3\nSPIKE_DEFINITION = 2\nWRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\n")
        # An older, longer report beside the VTC must be replaced completely.
        out = cls.workspace.path("real-out")
        os.makedirs(out)
        with open(os.path.join(out, "functional.csv"), "wb") as f:
            f.write(b"older report\r\n" * 200)
        cls.real, = run_support.run_many(cls.workspace, [
            (plain_input.input_args(cls.workspace, run_support.FUNCTIONAL) + ["--quiet"], {"plugins_dir": plugins, "out": out})])
        values, shape = reference_stats.vtc_values_from_nifti(run_support.FUNCTIONAL)
        cls.expected = reference_stats.sweep_voxels(values, shape[:3], shape[3], 3.0, 2.0)

    def test_csv_file_is_the_reference_text_byte_for_byte(self):
        self.assertEqual(self.real.exit_code, 0, self.real.describe())
        csv = output_file(self.real, "functional.csv")
        self.assertEqual(csv, reference_stats.csv_text(self.expected, 3.0, 2.0))
        self.assertTrue(csv.startswith(b"Volume, Outliers (stddev>3), Spikes (stddev:2)\r\n1,"))
        self.assertGreater(sum(self.expected.outlier_counts), 0)

    def test_listing_precedes_the_saved_line_and_reads_as_the_reference(self):
        lines = self.real.log_entries()
        listing = reference_stats.listing_lines(self.expected)
        start = lines.index(listing[0])
        self.assertEqual(lines[start - 1], "Starting calculations")
        self.assertEqual(lines[start:start + len(listing)], listing)
        self.assertEqual(lines[start + len(listing):], [
            "The outlier data was saved to: \n" + harness.host_path(self.real.folder) + "/functional.csv", SUCCESS_LINE])


class PhantomReport(unittest.TestCase):
    """The phantom's injected spikes, reported by the host in results.json, must show in the counts."""

    SEEDS = [1, 5]

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.workspace.write_parameters("WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\n")
        cls.dumps = [run_support.vtc_dump_path(cls.workspace, "seed%d" % seed) for seed in cls.SEEDS]
        cls.runs = harness.run_hosts(cls.workspace, [["--phantom", PHANTOM, "--seed", seed, "--save-vtc", dump[1]]
                                                     for seed, dump in zip(cls.SEEDS, cls.dumps)])
        cls.expected = [reference_stats.sweep_voxels(reference_stats.vtc_values_from_dump(dump[0]), PHANTOM_DIMS,
                                                     PHANTOM_VOLUMES) for dump in cls.dumps]

    def test_csv_file_and_listing_are_the_reference_texts(self):
        for seed, run, expected in zip(self.SEEDS, self.runs, self.expected):
            with self.subTest(seed=seed):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(output_file(run, "phantom.csv"), reference_stats.csv_text(expected, 4.0, 3.0))
                listing = reference_stats.listing_lines(expected)
                start = run.log_entries().index(listing[0])
                self.assertEqual(run.log_entries()[start:start + len(listing)], listing)

    def test_the_injected_spikes_are_the_spikes_counted_per_volume(self):
        for seed, run in zip(self.SEEDS, self.runs):
            with self.subTest(seed=seed):
                spikes = run.results["phantomSpikes"]
                self.assertEqual(len(spikes), 4)
                volumes = collections.Counter(s["t"] for s in spikes)
                self.assertIn(0, volumes)
                self.assertIn(PHANTOM_VOLUMES - 1, volumes)
                rows = output_file(run, "phantom.csv").decode("ascii").split("\r\n")[1:-1]
                counted = {int(v) - 1: int(s) for v, _, s in (row.split(",") for row in rows) if int(s) > 0}
                self.assertEqual(counted, dict(volumes))
                # Every spike is also an outlier at its volume, and the outlier map holds its z-score.
                outlier_map = run.map_values(1)
                for s in spikes:
                    voxel = (s["z"] * PHANTOM_DIMS[1] + s["y"]) * PHANTOM_DIMS[0] + s["x"]
                    self.assertGreater(float(outlier_map[voxel]), 4.0)
                    self.assertGreaterEqual(int(rows[s["t"]].split(",")[1]), volumes[s["t"]])


# Thresholds printed in exponent form (three exponent digits), and one with more digits than it shows.
HEADER_CASES = [
    ("MAX_DEVIATION = 0.00001\nSPIKE_DEFINITION = 1234567\n", 0.00001, 1234567.0,
     b"Volume, Outliers (stddev>1e-005), Spikes (stddev:1.23457e+006)\r\n"),
    ("MAX_DEVIATION = 4.2\nSPIKE_DEFINITION = 0.0001\n", 4.2, 0.0001,
     b"Volume, Outliers (stddev>4.2), Spikes (stddev:0.0001)\r\n"),
]


class ReportFilesAndFailures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.dump, host_dump = run_support.vtc_dump_path(cls.workspace, "small")
        small = ["--phantom", "6x5x4x6"]
        jobs = [(small + ["--save-vtc", host_dump], {})]
        for i, (text, _, _, _) in enumerate(HEADER_CASES):
            jobs.append((small, {"plugins_dir": write_parameters(cls.workspace, "plugins-header%d" % i, text)}))
        listing = write_parameters(cls.workspace, "plugins-listing", "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\n")
        cls.missing_vtc = harness.host_path(cls.workspace.path("missing", "s01", "run1.vtc"))
        jobs.append((small + ["--vtc-file-name", cls.missing_vtc], {"plugins_dir": listing}))
        cls.bare_out = cls.workspace.path("bare-out")
        jobs.append((small + ["--vtc-file-name", harness.host_path(cls.bare_out) + "/run1"], {"out": cls.bare_out}))
        cls.plain, *cls.headers, cls.unopenable, cls.bare = run_support.run_many(cls.workspace, jobs)
        cls.expected = reference_stats.sweep_voxels(reference_stats.vtc_values_from_dump(cls.dump), (6, 5, 4), 6)

    def test_thresholds_in_the_header_are_written_in_short_general_form(self):
        for (_, deviation, spike, header), run in zip(HEADER_CASES, self.headers):
            with self.subTest(header=header):
                self.assertEqual(run.exit_code, 0, run.describe())
                expected = reference_stats.sweep_voxels(reference_stats.vtc_values_from_dump(self.dump), (6, 5, 4), 6,
                                                        deviation, spike)
                csv = output_file(run, "phantom.csv")
                self.assertEqual(csv, reference_stats.csv_text(expected, deviation, spike))
                self.assertTrue(csv.startswith(header))

    def test_an_unopenable_file_ends_the_run_after_the_listing_with_a_log_line(self):
        run = self.unopenable
        self.assertEqual(run.exit_code, 1, run.describe())
        lines = run.log_entries()
        listing = reference_stats.listing_lines(self.expected)
        self.assertEqual(lines[-len(listing) - 1:], listing + ["Opening CSV file failed!"])
        self.assertEqual(run.results["messageBoxes"], [])
        self.assertEqual(run.results["redraws"], 0)
        # The maps stay, named, without their display parameters.
        self.assertEqual([(m["name"], m["parameterSets"]) for m in run.maps["maps"]],
                         [("TSNR of run1.vtc", 1), ("Outliers (max stddev) of run1.vtc", 1)])

    def test_a_name_without_extension_loses_its_last_three_characters_all_the_same(self):
        run = self.bare
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(output_file(run, "rcsv"), reference_stats.csv_text(self.expected, 4.0, 3.0))
        self.assertIn("The outlier data was saved to: \n" + harness.host_path(self.bare_out) + "/rcsv",
                      run.log_entries())
        self.assertEqual(output_file(self.plain, "phantom.csv"), output_file(run, "rcsv"))


NATIVE_BUILD_DIR = os.environ.get("QUALMIRA_NATIVE_BUILD_DIR", "")
NATIVE_HOST = os.path.join(NATIVE_BUILD_DIR, "testhost", "Sulcora")
NATIVE_PLUGIN = os.path.join(NATIVE_BUILD_DIR, "Qualmira.so")

# Inputs run through both builds: (label, parameter file, host arguments).
CROSS_CASES = [
    ("real acquisition", "CREATE_LAGGED_AUTOCORR_MAP = yes\nMAX_DEVIATION = 2.8\nSPIKE_DEFINITION = 2.2\n",
     ["--nifti", run_support.FUNCTIONAL]),
    ("phantom", "CREATE_LAGGED_AUTOCORR_MAP = yes\nMAX_DEVIATION = 3.1\n", ["--phantom", PHANTOM, "--seed", 3]),
    ("three volumes", "CREATE_LAGGED_AUTOCORR_MAP = yes\n", ["--phantom", "12x10x6x3"]),
    ("defaults", None, ["--phantom", "9x7x5x33", "--seed", 11]),
]


@unittest.skipUnless(harness.WIN32 and NATIVE_BUILD_DIR and os.path.exists(NATIVE_HOST) and
                     os.path.exists(NATIVE_PLUGIN), "compares the Win32 build with the native build beside it")
class SameResultsInBothBuilds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        jobs = []
        for i, (_, text, args) in enumerate(CROSS_CASES):
            plugins = write_parameters(cls.workspace, "plugins%d" % i, text) if text else cls.workspace.path("none")
            jobs.append((i, plugins, args))
        # The Win32 host reads no NIfTI: it gets the same data in the plain form.
        win32_args = [plain_input.input_args(cls.workspace, args[1]) if args[0] == "--nifti" else args
                      for _, _, args in jobs]
        with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
            win32 = [pool.submit(cls.run_win32, plugins, args) for (_, plugins, _), args in zip(jobs, win32_args)]
            native = [pool.submit(cls.run_native, i, plugins, args) for i, plugins, args in jobs]
            cls.pairs = [(w.result(), n.result()) for w, n in zip(win32, native)]

    @classmethod
    def run_win32(cls, plugins, args):
        args = [harness.host_path(a) if isinstance(a, str) and os.path.isabs(a) else a for a in args]
        run = harness.run_host(cls.workspace, "--quiet", *args, plugins_dir=plugins)
        run.seen_as = (harness.host_path(run.folder), harness.host_path(plugins))
        return run

    @classmethod
    def run_native(cls, i, plugins, args):
        out = cls.workspace.path("native-out%d" % i)
        command = [NATIVE_HOST, "--plugin", NATIVE_PLUGIN, "--out", out, "--plugins-dir", plugins, "--quiet"]
        completed = subprocess.run(command + [str(a) for a in args], capture_output=True, encoding="utf-8",
                                   errors="replace", timeout=harness.RUN_TIMEOUT)
        run = harness.HostRun(out, completed)
        run.seen_as = (out, plugins)
        return run

    @staticmethod
    def log_of(run):
        out, plugins = run.seen_as
        return run.log_text.replace(out, "<out>").replace(plugins, "<plugins>")

    def test_both_builds_write_the_same_csv_files_and_log(self):
        for (label, _, _), (win32, native) in zip(CROSS_CASES, self.pairs):
            with self.subTest(case=label):
                self.assertEqual(win32.exit_code, 0, win32.describe())
                self.assertEqual(native.exit_code, 0, native.describe())
                names = [n for n in os.listdir(native.folder) if n.endswith(".csv")]
                self.assertEqual(len(names), 1, names)
                name = names[0]
                self.assertIsNotNone(output_file(native, name))
                self.assertEqual(output_file(win32, name), output_file(native, name))
                self.assertEqual(self.log_of(win32), self.log_of(native))

    def test_both_builds_fill_bit_identical_maps(self):
        for (label, _, _), (win32, native) in zip(CROSS_CASES, self.pairs):
            with self.subTest(case=label):
                self.assertEqual(len(win32.maps["maps"]), len(native.maps["maps"]))
                for index in range(len(native.maps["maps"])):
                    self.assertEqual(run_support.float32_bits(win32.map_values(index)),
                                     run_support.float32_bits(native.map_values(index)), "map %d" % index)


if __name__ == "__main__":
    harness.main()
