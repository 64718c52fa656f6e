"""Whole runs through the real plug-in in the stand-in host: what the user sees, in order, up to the
closing line; the refusals and their channels; the VTC header's dimensions; odd headers and paths."""

import unittest

import harness
import reference_stats
import run_support
from harness import START_LINE, VERSION_REFUSAL, Workspace, run_hosts
from run_support import (NO_VMR, NO_VTC, PHANTOM, PHANTOM_DIMS, PHANTOM_VOLUMES, RELINK, SUCCESS_LINE, events,
                         expected_events, log_lines_of, map_mismatches, output_file)


class SuccessfulRunSequence(unittest.TestCase):
    """A run with the defaults (no parameter file) on the phantom, call by call."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.default_run, = run_hosts(cls.workspace, [["--phantom", PHANTOM]])
        cls.expected = expected_events(
            reference_stats.DEFAULT_SETTINGS, PHANTOM_DIMS, PHANTOM_VOLUMES, harness.host_path(cls.workspace.plugins),
            csv_path=harness.host_path(cls.default_run.folder) + "/phantom.csv", parameters_found=False)

    def test_every_host_call_comes_in_the_run_order(self):
        self.assertEqual(self.default_run.exit_code, 0, self.default_run.describe())
        self.assertEqual(events(self.default_run), self.expected)

    def test_log_tab_reads_from_the_start_line_to_the_closing_line(self):
        lines = log_lines_of(self.expected)
        self.assertEqual(lines[0], START_LINE)
        self.assertEqual(lines[-1], SUCCESS_LINE)
        self.assertEqual(self.default_run.log_text, "".join(line + "\n" for line in lines))
        self.assertEqual(self.default_run.results["messageBoxes"], [])

    def test_log_tab_is_shown_before_anything_is_logged_and_the_view_redrawn_once(self):
        entries = self.default_run.entries()
        self.assertEqual(entries[0], "scShowLogTab")
        self.assertLess(entries.index("scShowLogTab"), entries.index("scLogText"))
        self.assertEqual(self.default_run.results["logTabShows"], 1)
        self.assertEqual(self.default_run.results["redraws"], 1)
        self.assertEqual(self.default_run.results["runs"][0]["executed"], True)


# (case, host arguments, expected calls after scShowLogTab and the version, message box)
REFUSALS = [
    ("no VMR", ["--no-vmr"], ["log: " + START_LINE, "scGetCurrentVMR"], NO_VMR),
    ("no VTC", ["--no-vtc"], ["log: " + START_LINE, "scGetCurrentVMR", "scGetVTCOfCurrentVMR"], NO_VTC),
    ("VTC not in working memory", ["--vtc-not-loaded"],
     ["log: " + START_LINE, "scGetCurrentVMR", "scGetVTCOfCurrentVMR"], RELINK),
    ("host too old", ["--version", "1.99.99"], [], VERSION_REFUSAL),
]


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.runs = run_hosts(cls.workspace, [["--phantom", PHANTOM] + args for _, args, _, _ in REFUSALS])

    def test_each_refusal_shows_its_message_box_after_the_log_tab_and_ends_the_run(self):
        for (case, _, calls, box), run in zip(REFUSALS, self.runs):
            with self.subTest(case=case):
                self.assertEqual(run.exit_code, 1, run.describe())
                self.assertEqual(events(run), ["scShowLogTab", "scGetVersionOfSulcora"] + calls + ["box: " + box])
                self.assertEqual(run.results["messageBoxes"], [box])
                self.assertEqual(run.results["runs"][0]["executed"], False)
                # Only the start line reaches the log; nothing is appended, written or redrawn.
                self.assertEqual(run.log_text, START_LINE + "\n" if calls else "")
                self.assertEqual((run.maps["creates"], run.maps["deletes"], run.maps["mapCount"]), (0, 0, 0))
                self.assertEqual(run.results["redraws"], 0)
                self.assertIsNone(output_file(run, "phantom.csv"))

    def test_relink_refusal_comes_although_the_host_gives_a_value_pointer(self):
        run = self.runs[2]
        self.assertEqual(run.calls("scGetVTCOfCurrentVMR")[0]["result"], "ptr")
        self.assertNotIn(NO_VTC, run.message_boxes())


class HeaderDimensions(unittest.TestCase):
    """Dimensions come from the header's bounds and step; the values follow them."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.dump, host_dump = run_support.vtc_dump_path(cls.workspace, "grid")
        # x: (231 - 57) / 3 = 58; y: 10 / 3 = 3, the remainder dropped; z: (16 - 4) / 3 = 4.
        cls.grid, cls.zero_volumes, cls.empty_axis = run_hosts(cls.workspace, [
            ["--phantom", "58x3x4x7", "--vtc-grid", "57,231,0,10,4,16,3", "--save-vtc", host_dump],
            ["--phantom", "12x10x6x0"],
            ["--phantom", "0x10x6x5"],
        ])

    def test_bounds_and_step_give_the_dimensions_line_and_a_complete_run(self):
        run = self.grid
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.log_entries()[1], "VTC dimensions x:58, y:3, z:4, t:7")
        self.assertEqual(run.log_entries()[-1], SUCCESS_LINE)
        self.assertEqual([m["dims"] for m in run.maps["maps"]], [[58, 3, 4]] * 2)

    def test_maps_of_such_a_header_hold_the_values_of_the_voxels_it_describes(self):
        values = reference_stats.vtc_values_from_dump(self.dump)
        expected = reference_stats.sweep_voxels(values, (58, 3, 4), 7)
        self.assertEqual(map_mismatches(self.grid.map_values(0), expected.tsnr), [])
        self.assertEqual(map_mismatches(self.grid.map_values(1), expected.outlier), [])
        self.assertEqual(output_file(self.grid, "phantom.csv"), reference_stats.csv_text(expected, 4.0, 3.0))

    def test_zero_volumes_go_on_to_a_csv_file_with_the_header_alone(self):
        run = self.zero_volumes
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.log_entries()[1], "VTC dimensions x:12, y:10, z:6, t:0")
        self.assertEqual(output_file(run, "phantom.csv"), b"Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n")
        self.assertEqual(run.log_entries()[-1], SUCCESS_LINE)
        # No voxel has a mean above 100 (every mean is 0/0): both maps hold +0 everywhere.
        for index in range(2):
            self.assertEqual(set(run_support.float32_bits(run.map_values(index))), {0})

    def test_an_empty_axis_visits_no_voxel_but_counts_every_volume(self):
        run = self.empty_axis
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.log_entries()[1], "VTC dimensions x:0, y:10, z:6, t:5")
        expected = b"Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n" + b"".join(
            b"%d,0,0\r\n" % v for v in range(1, 6))
        self.assertEqual(output_file(run, "phantom.csv"), expected)
        self.assertEqual(run.log_entries()[-1], SUCCESS_LINE)


# Headers the run cannot divide by or count from: (case, --vtc-grid, texts the message box names).
BAD_HEADERS = [
    ("zero resolution", "0,36,0,30,0,18,0", ["resolution 0"]),
    ("negative resolution", "0,36,0,30,0,18,-3", ["resolution -3"]),
    ("x end below its start", "36,0,0,30,0,18,3", ["x 36 to 0"]),
    ("z end below its start", "0,36,0,30,18,3,3", ["z 18 to 3"]),
]


class UnusableHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        # 70000 x 70000 x 3 voxels of 4 volumes: more values than a signed 32-bit count holds.
        *cls.runs, cls.too_many = run_hosts(cls.workspace, [["--phantom", "12x10x6x8", "--vtc-grid", grid]
                                                            for _, grid, _ in BAD_HEADERS] +
                                            [["--phantom", "4x4x3x4", "--vtc-grid", "0,70000,0,70000,0,3,1"]])

    def test_an_unusable_header_is_refused_with_a_message_box_naming_it(self):
        for (case, _, named), run in zip(BAD_HEADERS, self.runs):
            with self.subTest(case=case):
                # Exit 1 is a refused run; a crash would give a signal or another code.
                self.assertEqual(run.exit_code, 1, run.describe())
                self.assertEqual(events(run)[:5], ["scShowLogTab", "scGetVersionOfSulcora", "log: " + START_LINE,
                                                   "scGetCurrentVMR", "scGetVTCOfCurrentVMR"])
                self.assertEqual(len(events(run)), 6)
                boxes = run.message_boxes()
                self.assertEqual(len(boxes), 1)
                self.assertIn("VTC header", boxes[0])
                for text in named:
                    self.assertIn(text, boxes[0])
                self.assertLessEqual(len(boxes[0]), 255)
                self.assertEqual(run.log_text, START_LINE + "\n")
                self.assertEqual(run.maps["creates"], 0)

    def test_a_value_count_beyond_32_bits_is_refused_after_the_dimensions_line(self):
        run = self.too_many
        self.assertEqual(run.exit_code, 1, run.describe())
        self.assertEqual(run.log_entries(), [START_LINE, "VTC dimensions x:70000, y:70000, z:3, t:4"])
        self.assertEqual(events(run)[-2:], ["log: VTC dimensions x:70000, y:70000, z:3, t:4",
                                            "box: " + run.message_boxes()[0]])
        self.assertEqual(len(run.message_boxes()), 1)
        self.assertIn("70000", run.message_boxes()[0])
        self.assertEqual(run.maps["creates"], 0)


class ParameterFilePath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        # 246 characters leave exactly room for "/Qualmira.ini" and the terminator in 260; 247 do not.
        cls.fitting = "C:/" + "f" * 243
        cls.too_long = "C:/" + "g" * 244
        cls.host, cls.fits, cls.long = run_support.run_many(cls.workspace, [
            (["--phantom", "6x5x4x6"], {"plugins_path": path}) for path in ("C:/Host/Plugins", cls.fitting,
                                                                             cls.too_long)])

    def test_the_path_line_names_the_plugin_folder_and_the_file(self):
        self.assertEqual(self.host.exit_code, 0, self.host.describe())
        self.assertEqual(self.host.log_entries()[2], "Looking for parameters in C:/Host/Plugins/Qualmira.ini")
        self.assertEqual(self.host.log_entries()[3], "File not found, using default parameters!")

    def test_a_path_that_just_fits_is_looked_for_and_its_line_cut_to_the_buffer(self):
        run = self.fits
        self.assertEqual(run.exit_code, 0, run.describe())
        full = "Looking for parameters in " + self.fitting + "/Qualmira.ini"
        line = run.log_entries()[2]
        self.assertEqual(len(line), 255)
        self.assertTrue(full.startswith(line))
        self.assertEqual(run.log_entries()[3], "File not found, using default parameters!")

    def test_a_folder_too_long_for_the_file_name_reads_no_file_and_runs_with_the_defaults(self):
        run = self.long
        self.assertEqual(run.exit_code, 0, run.describe())
        lines = run.log_entries()
        self.assertIn("too long", lines[2])
        self.assertIn("247", lines[2])
        self.assertEqual(lines[3:15], ["File not found, using default parameters!"] +
                         reference_stats.parameter_table(reference_stats.DEFAULT_SETTINGS))
        self.assertEqual(lines[-1], SUCCESS_LINE)
        self.assertEqual(run.results["messageBoxes"], [])


if __name__ == "__main__":
    harness.main()
