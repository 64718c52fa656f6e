"""The stand-in host itself: how it calls a plug-in, what it reports, and its own usage errors."""

import unittest

import harness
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
    ]

    def test_usage_errors_exit_two_with_a_message(self):
        with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
            runs = list(pool.map(lambda case: harness.run_plain([harness.HOST] + case[0]), self.CASES))
        for (args, message), completed in zip(self.CASES, runs):
            with self.subTest(args=args):
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertIn(message, completed.stderr)


if __name__ == "__main__":
    harness.main()
