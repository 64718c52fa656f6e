"""Whole runs in the host's own conditions: a hostile floating-point environment, a comma locale, and
real acquisitions as input."""

import os
import unittest

import harness
import plain_input
import reference_stats
import run_support
from harness import Workspace, run_hosts
from run_support import PHANTOM, SUCCESS_LINE, map_mismatches, output_file


def comparable(run):
    """What a run left, with its own output folder written as <out>."""
    return {
        "log": run_support.replace_folder(run.log_text, run),
        "csv": output_file(run, "phantom.csv"),
        "maps": [dict(m, values=None) for m in run.maps["maps"]],
        "values": [run_support.float32_bits(run.map_values(i)) for i in range(len(run.maps["maps"]))],
    }


class FloatingPointEnvironment(unittest.TestCase):
    """Traps unmasked, flush-to-zero and denormals-are-zero set by the host: the run must give what it
    gives in the default environment, NaN and infinity included, and hand the environment back."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        # Three volumes: the lag-2 autocorrelation has no pairs, so its map is NaN wherever assessed.
        cls.workspace.write_parameters("CREATE_LAGGED_AUTOCORR_MAP = yes\n")
        cls.dump, host_dump = run_support.vtc_dump_path(cls.workspace, "three")
        cls.runs = run_hosts(cls.workspace, [
            ["--phantom", PHANTOM], ["--phantom", PHANTOM, "--fp-hostile"],
            ["--phantom", "12x10x6x3", "--save-vtc", host_dump], ["--phantom", "12x10x6x3", "--fp-hostile"]])

    def test_a_hostile_environment_changes_nothing_the_run_leaves(self):
        for plain, hostile in (self.runs[0:2], self.runs[2:4]):
            with self.subTest(volumes=plain.log_entries()[1]):
                self.assertEqual(plain.exit_code, 0, plain.describe())
                self.assertEqual(hostile.exit_code, 0, hostile.describe())
                self.assertEqual(comparable(hostile), comparable(plain))

    def test_the_host_gets_its_environment_back(self):
        for run in self.runs[1::2]:
            fp = run.results["runs"][0]["fp"]
            self.assertTrue(fp["intact"])
            self.assertEqual(fp["after"], fp["set"])

    def test_nan_results_reach_the_map_under_unmasked_traps(self):
        values = reference_stats.vtc_values_from_dump(self.dump)
        expected = reference_stats.sweep_voxels(values, (12, 10, 6), 3)
        self.assertTrue(any(v != v for v in expected.autocorr))
        hostile = self.runs[3]
        self.assertEqual(map_mismatches(hostile.map_values(2), expected.autocorr), [])
        self.assertEqual(map_mismatches(hostile.map_values(0), expected.tsnr), [])


class CommaLocale(unittest.TestCase):
    """A host running in a locale whose decimal separator is a comma."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.workspace.write_parameters("MAX_DEVIATION = 2.5\nSPIKE_DEFINITION = 1.5\nCREATE_LAGGED_AUTOCORR_MAP = y\n")
        cls.plain, cls.comma = run_hosts(cls.workspace, [["--phantom", PHANTOM],
                                                         ["--phantom", PHANTOM, "--locale", harness.COMMA_LOCALE]])

    def test_log_csv_and_maps_are_those_of_the_c_locale(self):
        self.assertEqual(self.comma.results["decimalPoint"], ",")
        self.assertEqual(self.plain.results["decimalPoint"], ".")
        self.assertEqual(self.comma.exit_code, 0, self.comma.describe())
        self.assertEqual(comparable(self.comma), comparable(self.plain))

    def test_settings_are_read_and_shown_with_a_point(self):
        lines = self.comma.log_entries()
        self.assertIn("| Maximum Deviation: 2.5                    |", lines)
        self.assertIn("| Spike Definition: 1.5                     |", lines)
        self.assertTrue(output_file(self.comma, "phantom.csv").startswith(
            b"Volume, Outliers (stddev>2.5), Spikes (stddev:1.5)\r\n"))
        self.assertEqual(self.comma.maps["maps"][1]["lowerThreshold"], 2.5)


class RealNiftiInput(unittest.TestCase):
    """Real acquisitions: the run sees their grid and exactly their stored values."""

    FILES = [(run_support.FUNCTIONAL, (17, 21, 3, 20)), (run_support.EXAMPLE_4D, (128, 96, 24, 2))]

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.dumps = []
        arg_lists = []
        for i, (path, _) in enumerate(cls.FILES):
            dump, host_dump = run_support.vtc_dump_path(cls.workspace, "real%d" % i)
            cls.dumps.append(dump)
            arg_lists.append(plain_input.input_args(cls.workspace, path) + ["--save-vtc", host_dump, "--quiet"])
        cls.runs = run_hosts(cls.workspace, arg_lists)

    def test_a_real_file_loads_with_its_dimensions_and_values(self):
        for (path, shape), dump, run in zip(self.FILES, self.dumps, self.runs):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(run.log_entries()[1], "VTC dimensions x:%d, y:%d, z:%d, t:%d" % shape)
                values, dims = reference_stats.vtc_values_from_nifti(path)
                self.assertEqual(dims, shape)
                self.assertEqual(reference_stats.vtc_values_from_dump(dump), values)
                name = os.path.basename(path).split(".")[0]
                self.assertEqual(run.results["vtcFileName"], harness.host_path(run.folder) + "/" + name + ".vtc")
                self.assertEqual(run.log_entries()[-1], SUCCESS_LINE)


if __name__ == "__main__":
    harness.main()
