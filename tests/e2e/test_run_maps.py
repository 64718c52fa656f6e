"""The maps and counts of whole runs against an independent computation, and how the maps are
appended, named and configured in the host, also when the host refuses or the grids differ."""

import unittest

import harness
import plain_input
import reference_stats
import run_support
from harness import Workspace
from reference_stats import float_bits, single
from run_support import GRID_MISMATCH, PHANTOM, PHANTOM_DIMS, PHANTOM_VOLUMES, SUCCESS_LINE, map_mismatches


def assert_unfilled(test, run, index):
    """The host filled its maps with NaN (--map-fill nan): an unfilled map is NaN everywhere."""
    values = run.map_values(index)
    test.assertTrue(all(v != v for v in values), "map %d was written" % index)


# Every kind enabled, thresholds low enough for this acquisition to have outliers and spikes, one
# map kept from before so that the run's maps start at index 1.
REAL_FILE_PARAMETERS = """// quality maps of a real acquisition
CREATE_LAGGED_AUTOCORR_MAP = yes
DELETE_PRESENT_VMPS = no
MAX_DEVIATION = 2.8
SPIKE_DEFINITION = 2.2
WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes
"""
REAL_FILE_SETTINGS = run_support.settings_with(createAutocorrMap=True, deletePresentMaps=False, maxDeviation=2.8,
                                               spikeDefinition=2.2, outliersToLog=True)


class RealFileMaps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.workspace.write_parameters(REAL_FILE_PARAMETERS)
        # The stored values: they hold voxels on both sides of the assessment's mean of 100.
        cls.real, = harness.run_hosts(cls.workspace, [plain_input.input_args(cls.workspace, run_support.FUNCTIONAL, False) +
                                                      ["--present-maps", 1, "--map-fill", "nan", "--quiet"]])
        values, shape = reference_stats.vtc_values_from_nifti(run_support.FUNCTIONAL, False)
        cls.shape = shape
        cls.expected = run_support.expected_sweep(values, shape[:3], shape[3], REAL_FILE_SETTINGS)

    def test_run_completes_with_the_present_map_and_three_new_ones(self):
        self.assertEqual(self.real.exit_code, 0, self.real.describe())
        self.assertEqual([m["name"] for m in self.real.maps["maps"]],
                         ["Present map 1", "TSNR of functional.vtc", "Outliers (max stddev) of functional.vtc",
                          "1+2 Lagged AutoCorrelation of functional.vtc"])
        self.assertEqual(self.real.maps["deletes"], 0)

    def test_every_map_value_is_bit_for_bit_the_independent_one(self):
        for index, field in ((1, "tsnr"), (2, "outlier"), (3, "autocorr")):
            with self.subTest(map=field):
                mismatches = map_mismatches(self.real.map_values(index), getattr(self.expected, field))
                self.assertEqual(mismatches[:10], [], "%d voxels differ" % len(mismatches))

    def test_the_acquisition_has_assessed_and_unassessed_voxels(self):
        # Guards the comparison above against a trivial case.
        tsnr = self.expected.tsnr
        self.assertTrue(any(v == 0.0 for v in tsnr) and any(v > 0.0 for v in tsnr))
        self.assertGreater(sum(self.expected.spike_counts), 0)

    def test_counts_agree_in_the_listing_and_the_csv_file(self):
        lines = self.real.log_entries()
        start = lines.index("Number of deviating voxels (std>4) per volume")
        self.assertEqual(lines[start:start + 21], reference_stats.listing_lines(self.expected))
        self.assertEqual(run_support.output_file(self.real, "functional.csv"),
                         reference_stats.csv_text(self.expected, 2.8, 2.2))

    def test_the_map_that_was_present_is_left_alone(self):
        present = self.real.maps["maps"][0]
        self.assertEqual(present["parameterSets"], 0)
        assert_unfilled(self, self.real, 0)

    def test_display_parameters_of_each_kind(self):
        present, tsnr, outlier, autocorr = self.real.maps["maps"]
        for m in (tsnr, outlier, autocorr):
            self.assertEqual(m["optionD"], 1, m["name"])
        self.assertEqual((tsnr["lowerThresholdBits"], tsnr["upperThresholdBits"]),
                         (float_bits(40.0), float_bits(200.0)))
        self.assertEqual((tsnr["optionA"], tsnr["optionB"], tsnr["optionCBits"]), (1, 0, float_bits(0.5)))
        self.assertEqual((outlier["lowerThresholdBits"], outlier["upperThresholdBits"]),
                         (float_bits(single(2.8)), float_bits(8.0)))
        self.assertEqual((autocorr["lowerThresholdBits"], autocorr["upperThresholdBits"]),
                         (float_bits(single(0.3)), float_bits(1.0)))
        # Options A to C of the other kinds stay as the host made them, like those of the present map.
        for m in (outlier, autocorr):
            self.assertEqual((m["optionA"], m["optionB"], m["optionCBits"]),
                             (present["optionA"], present["optionB"], present["optionCBits"]), m["name"])

    def test_record_bytes_come_back_as_the_host_filled_them(self):
        for m in self.real.maps["maps"][1:]:
            with self.subTest(map=m["name"]):
                self.assertEqual(m["reservedHex"], m["pristineReservedHex"])
                self.assertEqual(m["parameterSets"], 2)
                self.assertEqual((m["foreignNamePointers"], m["nameOverruns"], m["unterminatedNames"]), (0, 0, 0))


class ShortSeries(unittest.TestCase):
    """One and two volumes: NaN standard deviations and autocorrelations without pairs reach the maps."""

    VOLUMES = [1, 2]

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.workspace.write_parameters("CREATE_LAGGED_AUTOCORR_MAP = yes\nMAX_DEVIATION = 0.5\nSPIKE_DEFINITION = 0.5\n")
        cls.dumps = [run_support.vtc_dump_path(cls.workspace, "t%d" % t) for t in cls.VOLUMES]
        cls.runs = harness.run_hosts(cls.workspace, [["--phantom", "7x6x5x%d" % t, "--save-vtc", dump[1]]
                                                     for t, dump in zip(cls.VOLUMES, cls.dumps)])

    def test_maps_and_counts_of_short_series_are_the_independent_ones(self):
        for t, (dump, _), run in zip(self.VOLUMES, self.dumps, self.runs):
            with self.subTest(volumes=t):
                self.assertEqual(run.exit_code, 0, run.describe())
                expected = reference_stats.sweep_voxels(reference_stats.vtc_values_from_dump(dump), (7, 6, 5), t,
                                                        0.5, 0.5)
                for index, field in enumerate(("tsnr", "outlier", "autocorr")):
                    self.assertEqual(map_mismatches(run.map_values(index), getattr(expected, field)), [], field)
                self.assertEqual(run_support.output_file(run, "phantom.csv"),
                                 reference_stats.csv_text(expected, 0.5, 0.5))
                # One volume: the TSNR is NaN wherever assessed; two: the autocorrelation is.
                field = "tsnr" if t == 1 else "autocorr"
                self.assertTrue(any(v != v for v in getattr(expected, field)))
                # Two volumes stand +-0.707 deviations apart: outliers and spikes at both ends.
                if t == 2:
                    self.assertGreater(min(expected.spike_counts), 0)


class HostRefusals(unittest.TestCase):
    """The host refuses a map or its values, or its map grid differs from the VTC's."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.workspace.write_parameters("CREATE_LAGGED_AUTOCORR_MAP = yes\n")
        base = ["--phantom", "12x10x6x8", "--map-fill", "nan"]
        cls.second_create, cls.no_values, cls.unfilled, cls.mismatch = harness.run_hosts(cls.workspace, [
            base + ["--fail-create", 2],
            base + ["--no-values-for", 1],
            base + ["--no-values-for", 1, "--unfilled-record"],
            base + ["--map-grid", "0,36,0,30,0,15,3"],
        ])

    def assert_ended_before_the_sweep(self, run):
        self.assertEqual(run.exit_code, 1, run.describe())
        self.assertNotIn("Starting calculations", run.log_entries())
        self.assertNotIn(SUCCESS_LINE, run.log_entries())
        self.assertEqual(run.results["redraws"], 0)
        self.assertIsNone(run_support.output_file(run, "phantom.csv"))
        for index, m in enumerate(run.maps["maps"]):
            self.assertEqual(m["parameterSets"], 1, m["name"])  # named, no display parameters
            self.assertNotEqual(m["optionD"], 1, m["name"])
            assert_unfilled(self, run, index)

    def test_a_refused_second_map_leaves_the_first_and_appends_nothing_more(self):
        run = self.second_create
        self.assert_ended_before_the_sweep(run)
        self.assertEqual(run.message_boxes(), ["Failed to add VMPs"])
        self.assertEqual((run.maps["mapCount"], run.maps["creates"]), (1, 2))
        self.assertEqual(run.maps["maps"][0]["name"], "TSNR of phantom.vtc")
        self.assertEqual(run_support.events(run)[-2:], ["scCreateNRVMPsForCurrentVMR", "box: Failed to add VMPs"])
        self.assertEqual(run.log_entries()[-1], "Added the TSNR VMP")

    def test_a_map_without_values_stays_named_and_ends_the_run(self):
        run = self.no_values
        self.assert_ended_before_the_sweep(run)
        box = "Failed to get access to the Outliers (max stddev) of phantom.vtc VMP"
        self.assertEqual(run.message_boxes(), [box])
        self.assertEqual([m["name"] for m in run.maps["maps"]],
                         ["TSNR of phantom.vtc", "Outliers (max stddev) of phantom.vtc"])
        self.assertEqual(run.maps["creates"], 2)
        self.assertEqual(run_support.events(run)[-1], "box: " + box)

    def test_a_record_the_host_left_unfilled_is_not_written_through(self):
        run = self.unfilled
        self.assert_ended_before_the_sweep(run)
        self.assertEqual(run.message_boxes(), ["Failed to get access to the Outliers (max stddev) of phantom.vtc VMP"])
        outliers = run.maps["maps"][1]
        self.assertEqual(outliers["name"], "Untitled")
        self.assertEqual((outliers["nameOverruns"], outliers["unterminatedNames"]), (0, 0))
        handed = run.calls("scSetNRVMPParametersOfCurrentVMR")[-1]["args"][1]
        self.assertIsNone(handed["nameBuffer"])

    def test_a_grid_mismatch_is_a_log_line_and_leaves_the_maps_unfilled(self):
        run = self.mismatch
        self.assert_ended_before_the_sweep(run)
        self.assertEqual(run.log_entries()[-1], GRID_MISMATCH)
        self.assertEqual(run.results["messageBoxes"], [])
        self.assertEqual([m["name"] for m in run.maps["maps"]],
                         ["TSNR of phantom.vtc", "Outliers (max stddev) of phantom.vtc",
                          "1+2 Lagged AutoCorrelation of phantom.vtc"])
        self.assertEqual(run.log_entries()[-2], "Added the 1+2 Lagged AutoCorrelation VMP")


class MapGridsAndNames(unittest.TestCase):
    """Map grids that differ only in bounds or step, and a VTC file name too long for a map name."""

    GRIDS = ["30,66,-15,15,6,24,3", "0,24,0,20,0,12,2"]

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.dump, host_dump = run_support.vtc_dump_path(cls.workspace, "phantom")
        cls.long_name = "q" * 260 + ".vtc"
        jobs = [["--phantom", PHANTOM, "--map-grid", grid] for grid in cls.GRIDS]
        jobs[0] += ["--save-vtc", host_dump]
        jobs.append(["--phantom", "6x5x4x6", "--vtc-file-name", harness.host_path(cls.workspace.path(cls.long_name))])
        *cls.grid_runs, cls.long = harness.run_hosts(cls.workspace, jobs)

    def test_same_voxel_counts_on_another_grid_pass_and_are_filled(self):
        values = reference_stats.vtc_values_from_dump(self.dump)
        expected = reference_stats.sweep_voxels(values, PHANTOM_DIMS, PHANTOM_VOLUMES)
        for grid, run in zip(self.GRIDS, self.grid_runs):
            with self.subTest(grid=grid):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(run.maps["maps"][0]["dims"], list(PHANTOM_DIMS))
                self.assertEqual(map_mismatches(run.map_values(0), expected.tsnr), [])
                self.assertEqual(map_mismatches(run.map_values(1), expected.outlier), [])

    def test_a_long_file_name_is_cut_to_the_name_buffer(self):
        run = self.long
        names = [m["name"] for m in run.maps["maps"]]
        self.assertEqual(len(names), 2)
        for title, name in zip(("TSNR", "Outliers (max stddev)"), names):
            full = title + " of " + self.long_name
            self.assertEqual(len(name), 255)
            self.assertTrue(full.startswith(name), name)
        for m in run.maps["maps"]:
            self.assertEqual((m["nameOverruns"], m["unterminatedNames"]), (0, 0))
        # No CSV path can be derived from a name that long: the run ends as when the file cannot be opened.
        self.assertEqual(run.exit_code, 1, run.describe())
        self.assertEqual(run.log_entries()[-1], "Opening CSV file failed!")


if __name__ == "__main__":
    harness.main()
