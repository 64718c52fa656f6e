"""Whole runs steered by the parameter file: every one of the nine settings changed, thresholds that
change the counts, maps switched off, and the table the log shows."""

import os
import unittest

import harness
import reference_stats
import run_support
from harness import Workspace
from reference_stats import float_bits, single
from run_support import PHANTOM, PHANTOM_DIMS, PHANTOM_VOLUMES, events, expected_events, map_mismatches, output_file

# Every setting away from its default; CR LF line ends, keys in mixed case, both separators.
EVERY_SETTING = (
    "// every setting changed\r\n"
    "max_deviation = 3.5\r\n"
    "Spike_Definition: 2.5\r\n"
    "DELETE_PRESENT_VMPS = no\r\n"
    "ADD_VTC_NAME_TO_VMP_NAMES = no\r\n"
    "CREATE_TSNR_MAP = no\r\n"
    "CREATE_OUTLIER_MAP = no\r\n"
    "CREATE_LAGGED_AUTOCORR_MAP = yes\r\n"
    "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\r\n"
    "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = no\r\n")
EVERY_SETTING_VALUES = dict(maxDeviation=3.5, spikeDefinition=2.5, deletePresentMaps=False, addVtcNameToMapNames=False,
                            createTsnrMap=False, createOutlierMap=False, createAutocorrMap=True, outliersToLog=True,
                            outliersToCsv=False)

# Lower thresholds: more outliers and spikes than with the defaults; only the outlier map.
THRESHOLDS = "MAX_DEVIATION = 2.5\nSPIKE_DEFINITION = 1.5\nCREATE_TSNR_MAP = no\nWRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = y\n"
THRESHOLD_VALUES = dict(maxDeviation=2.5, spikeDefinition=1.5, createTsnrMap=False, outliersToLog=True)

NO_MAPS = "CREATE_TSNR_MAP = no\nCREATE_OUTLIER_MAP = no\n"
NO_MAP_VALUES = dict(createTsnrMap=False, createOutlierMap=False)

CASES = [  # (case, parameter file or None, settings it gives, maps present before)
    ("defaults", None, {}, 0),
    ("every setting changed", EVERY_SETTING, EVERY_SETTING_VALUES, 2),
    ("lower thresholds", THRESHOLDS, THRESHOLD_VALUES, 0),
    ("no map enabled", NO_MAPS, NO_MAP_VALUES, 1),
]


class SettingsDriveTheRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.dump, host_dump = run_support.vtc_dump_path(cls.workspace, "phantom")
        jobs = []
        for i, (_, text, _, present) in enumerate(CASES):
            folder = cls.workspace.path("plugins%d" % i)
            os.makedirs(folder)
            if text is not None:
                with open(os.path.join(folder, "Qualmira.ini"), "wb") as f:
                    f.write(text.encode("ascii"))
            args = ["--phantom", PHANTOM, "--present-maps", present, "--quiet"]
            if i == 0:
                args += ["--save-vtc", host_dump]
            jobs.append((args, {"plugins_dir": folder}))
        cls.runs = run_support.run_many(cls.workspace, jobs)
        for (_, where), run in zip(jobs, cls.runs):
            run.plugins_folder = harness.host_path(where["plugins_dir"])
        values = reference_stats.vtc_values_from_dump(cls.dump)
        cls.settings = [run_support.settings_with(**changes) for _, _, changes, _ in CASES]
        cls.expected = [run_support.expected_sweep(values, PHANTOM_DIMS, PHANTOM_VOLUMES, s) for s in cls.settings]

    def cases(self):
        """(case, settings, expected sweep, run, maps present before, whether a file was there) per case."""
        return [(case, settings, expected, run, present, text is not None)
                for (case, text, _, present), settings, expected, run in zip(CASES, self.settings, self.expected,
                                                                             self.runs)]

    def test_each_run_makes_the_calls_and_log_lines_its_settings_call_for(self):
        for case, settings, expected, run, _, found in self.cases():
            with self.subTest(case=case):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(events(run), expected_events(
                    settings, PHANTOM_DIMS, PHANTOM_VOLUMES, run.plugins_folder,
                    csv_path=harness.host_path(run.folder) + "/phantom.csv", parameters_found=found, result=expected))

    def test_maps_are_the_enabled_kinds_named_as_set_after_the_kept_ones(self):
        for case, settings, expected, run, present, _ in self.cases():
            with self.subTest(case=case):
                kept = present if not settings["deletePresentMaps"] else 0
                names = [m["name"] for m in run.maps["maps"]]
                self.assertEqual(names[:kept], ["Present map %d" % (i + 1) for i in range(kept)])
                suffix = " of phantom.vtc" if settings["addVtcNameToMapNames"] else ""
                kinds = reference_stats.enabled_maps(settings)
                self.assertEqual(names[kept:], [title + suffix for title, _ in kinds])
                self.assertEqual(run.maps["deletes"], 1 if settings["deletePresentMaps"] else 0)
                for offset, (title, field) in enumerate(kinds):
                    mismatches = map_mismatches(run.map_values(kept + offset), getattr(expected, field))
                    self.assertEqual(mismatches[:5], [], title)

    def test_the_csv_file_follows_its_switch_and_the_thresholds(self):
        for case, settings, expected, run, _, _ in self.cases():
            with self.subTest(case=case):
                csv = output_file(run, "phantom.csv")
                if settings["outliersToCsv"]:
                    self.assertEqual(csv, reference_stats.csv_text(expected, settings["maxDeviation"],
                                                                   settings["spikeDefinition"]))
                else:
                    self.assertIsNone(csv)

    def test_lower_thresholds_count_more_than_the_defaults(self):
        defaults, lower = self.expected[0], self.expected[2]
        self.assertGreater(sum(lower.outlier_counts), sum(defaults.outlier_counts))
        self.assertGreater(sum(lower.spike_counts), sum(defaults.spike_counts))

    def test_the_outlier_map_starts_at_the_maximum_deviation(self):
        for run, deviation in ((self.runs[0], 4.0), (self.runs[2], 2.5)):
            outlier = [m for m in run.maps["maps"] if m["name"].startswith("Outliers")][0]
            self.assertEqual(outlier["lowerThresholdBits"], float_bits(single(deviation)))
            self.assertEqual(outlier["upperThresholdBits"], float_bits(8.0))


if __name__ == "__main__":
    harness.main()
