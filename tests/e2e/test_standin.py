"""The stand-in host itself: how it calls a plug-in, what it reports, and its own usage errors."""

import unittest

import harness
import plain_input
from harness import Workspace, run_host


def run_probe(workspace, *args, mode=""):
    return run_host(workspace, *args, plugin=harness.PROBE_PLUGIN, env={"QUALMIRA_PROBE_MODE": mode})


class CallingThePlugin(unittest.TestCase):
    """The probe plug-in answers true only when called on the object createPlugin gave."""

    def setUp(self):
        self.workspace = Workspace(self.addCleanup)

    def test_slots_are_called_on_their_object(self):
        run = run_probe(self.workspace, "--runs", 3, "--objects", 2)
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual([(r["object"], r["available"], r["executed"]) for r in run.results["runs"]],
                         [(0, True, True), (1, True, True), (0, True, True)])
        self.assertTrue(run.results["objectsDistinct"])

    def test_a_false_execute_gives_exit_one(self):
        run = run_probe(self.workspace, "--runs", 2, mode="false")
        self.assertEqual(run.exit_code, 1, run.describe())
        self.assertEqual([r["executed"] for r in run.results["runs"]], [False, False])

    def test_a_changed_floating_point_environment_is_reported(self):
        run = run_probe(self.workspace, "--fp-hostile", mode="fp")
        self.assertEqual(run.exit_code, 3, run.describe())
        fp = run.results["runs"][0]["fp"]
        self.assertFalse(fp["intact"])
        self.assertEqual(fp["set"]["mxcsr"], 0x8040)
        self.assertEqual(fp["after"]["mxcsr"], 0x1F81)
        self.assertIn("floating-point environment", run.stderr)

    def test_an_unchanged_environment_passes_the_check(self):
        run = run_probe(self.workspace, "--fp-hostile")
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertTrue(run.results["runs"][0]["fp"]["intact"])

    def test_metadata_texts_are_escaped_and_a_null_text_is_null(self):
        completed = harness.run_plain([harness.HOST, "--plugin", harness.host_path(harness.PROBE_PLUGIN),
                                       "--metadata"])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        metadata = harness.json.loads(completed.stdout)
        self.assertEqual(metadata["name"], "Probe \"quoted\"\n\tplug-in")
        self.assertEqual(metadata["helpFile"], "")
        self.assertIsNone(metadata["registration"])


# (probe mode, exit code, what standard error names)
DESTROY_CASES = [
    ("", 0, None),
    ("keep", 4, "Sulcora: the deleting destructor (slot 2) left the object's block allocated\n"),
    ("other", 4, "Sulcora: the deleting destructor (slot 2) returned 0x"),
    ("gcc", 4, "Sulcora: the deleting destructor (slot 2) took 0 bytes off the stack instead of its 4-byte flags\n"),
]


@unittest.skipUnless(harness.WIN32, "the checks of MSVC's deleting destructor are those of the Win32 host")
class DestroyingThePlugin(unittest.TestCase):
    def test_destroy_table(self):
        workspace = Workspace(self.addCleanup)
        for mode, exit_code, complaint in DESTROY_CASES:
            with self.subTest(mode=mode):
                run = run_probe(workspace, "--objects", 2, mode=mode)
                self.assertEqual(run.exit_code, exit_code, run.describe())
                self.assertEqual(run.results["objectsDestroyed"], 2 if complaint is None else 0)
                if complaint is None:
                    self.assertNotIn("destructor", run.stderr)
                else:
                    self.assertEqual(run.stderr.count(complaint), 2, run.stderr)


class Reports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        # The plug-in folder path comes back in a log line: quotes, backslashes, a tab, a non-ASCII letter.
        cls.folder = 'C:\\Host "x"\tPlug\u00e9ins'
        cls.host = run_host(cls.workspace, plugins_path=cls.folder)
        cls.refused = run_host(cls.workspace, "--no-vmr")

    def test_texts_reach_the_transcript_in_full(self):
        self.assertIn("Looking for parameters in " + self.folder + "/Qualmira.ini", self.host.log_entries())
        self.assertEqual(self.host.calls("scGetPluginsPath")[0]["out"], self.folder)

    def test_log_file_and_standard_output_read_as_the_log_tab(self):
        expected = "".join(text + "\n" for text in self.host.log_entries())
        self.assertTrue(expected.startswith("\n** Starting "))
        self.assertEqual(self.host.log_text, expected)
        self.assertEqual(self.host.stdout, expected)

    def test_message_boxes_are_recorded_and_shown_on_standard_error(self):
        boxes = self.refused.message_boxes()
        self.assertEqual(len(boxes), 1)
        self.assertEqual(self.refused.results["messageBoxes"], boxes)
        self.assertIn(boxes[0], self.refused.stderr)


class NiftiInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import nibabel
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        values = numpy.arange(3 * 2 * 2 * 5, dtype=numpy.int16).reshape((3, 2, 2, 5), order="F") + 900
        cls.affine = numpy.array([[-2.5, 0, 0, 40], [0, 2.5, 0, -30], [0, 0, 3, -12], [0, 0, 0, 1]])
        image = nibabel.Nifti1Image(values, cls.affine)
        image.header.set_xyzt_units("mm", "sec")
        image.set_sform(cls.affine, code=1)
        path = cls.workspace.path("sub01_bold.nii.gz")
        nibabel.save(image, path)
        cls.host = run_host(cls.workspace, *plain_input.input_args(cls.workspace, path))

    def test_vtc_is_named_after_the_file_in_the_output_folder(self):
        self.assertEqual(self.host.exit_code, 0, self.host.describe())
        self.assertEqual(self.host.results["vtcFileName"], harness.host_path(self.host.folder) + "/sub01_bold.vtc")
        self.assertIn("VTC dimensions x:3, y:2, z:2, t:5", self.host.log_entries())

    def test_maps_are_written_with_the_inputs_geometry(self):
        import numpy
        for index in range(len(self.host.maps["maps"])):
            image = self.host.map_image(index)
            self.assertEqual(image.shape[:3], (3, 2, 2))
            self.assertTrue(numpy.allclose(image.affine, self.affine))
            self.assertEqual(self.host.map_values(index).dtype, numpy.float32)


class UsageErrors(unittest.TestCase):
    CASES = [
        ([], "no plug-in"),
        (["--plugin"], "needs a value"),
        (["--plugin", "x", "--version", "2.0"], "--version"),
        (["--plugin", "x", "--version", "2.0.x"], "--version"),
        (["--plugin", "x", "--runs", "0"], "--runs"),
        (["--plugin", "x", "--phantom", "4x4x4"], "--phantom"),
        (["--plugin", "x", "--vtc-grid", "0,1,2"], "--vtc-grid"),
        (["--plugin", "x", "--frobnicate"], "unknown option"),
        (["--plugin", "/no/such/Qualmira.library"], "cannot load"),
        (["--plugin", "x", "--present-maps", "100000000"], "--present-maps takes a whole number from 0 to 4096"),
        (["--plugin", "{plugin}", "--phantom", "65536x65536x1x1"],
         "--phantom 65536x65536x1x1 would have 4294967296 values; the host holds at most 1073741824"),
    ]

    def test_usage_errors_exit_two_with_one_line(self):
        plugin = harness.host_path(harness.PLUGIN)
        with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
            runs = list(pool.map(lambda case: harness.run_plain([harness.HOST] + [a.replace("{plugin}", plugin)
                                                                                   for a in case[0]]), self.CASES))
        for (args, message), completed in zip(self.CASES, runs):
            with self.subTest(args=args):
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertIn(message, completed.stderr)
                self.assertEqual(len(completed.stderr.splitlines()), 1, completed.stderr)


if __name__ == "__main__":
    harness.main()
