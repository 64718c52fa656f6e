"""The plug-in as the host meets it: metadata, exports, objects, binding and the version gate."""

import json
import re
import subprocess
import unittest

import harness
from harness import START_LINE, VERSION_REFUSAL, Workspace, run_host, run_hosts

DESCRIPTION = (
    "The Qualmira gives you some information about the quality of your data. By analyzing the VTC it creates two "
    "VMPs: one with the TSNR and one with the maximum standard deviation for each voxel. This last map shows by "
    "default all the > 4 stddev voxels, which are considered outliers. The temporal information of these outliers "
    "plus how many of them are considered as spikes is printed to the logtab.")
NO_VMR = ("This plugin requires a VMR to operate. Make sure that a VMR is open and that its window is "
          "selected.")
CALLED_ENTRIES = {
    "scGetVersionOfSulcora", "scGetPluginsPath", "scShowLogTab", "scLogText", "scMessageBox",
    "scUpdateActiveWindow", "scGetCurrentVMR", "scGetNRVMPsOfCurrentVMR", "scGetNRVMPOfCurrentVMR",
    "scSetNRVMPParametersOfCurrentVMR", "scCreateNRVMPsForCurrentVMR", "scDeleteNRVMPsOfCurrentVMR",
    "scGetVTCOfCurrentVMR"}


class MetadataGetters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        completed = harness.run_plain([harness.HOST, "--plugin", harness.host_path(harness.PLUGIN), "--metadata"])
        cls.completed = completed
        cls.metadata = json.loads(completed.stdout) if completed.returncode == 0 else None

    def setUp(self):
        self.assertEqual(self.completed.returncode, 0, self.completed.stderr)

    def test_getters_answer_with_their_texts(self):
        self.assertEqual(self.metadata["name"], "Qualmira 1.0 beta")
        self.assertEqual(self.metadata["author"], "<i>Me</i>")
        self.assertEqual(self.metadata["helpFile"], "HelpFolder/index.html")
        self.assertEqual(self.metadata["description"], DESCRIPTION)

    def test_registration_text_is_empty_but_not_null(self):
        self.assertIsNotNone(self.metadata["registration"])
        self.assertEqual(self.metadata["registration"], "")

    def test_start_line_names_the_plugin_as_its_getter_does(self):
        run = run_host(self.workspace, "--no-vmr")
        self.assertEqual(run.log_entries()[0], "\n** Starting " + self.metadata["name"] + " **")


def objdump_sections():
    completed = subprocess.run(["i686-w64-mingw32-objdump", "-p", harness.PLUGIN], capture_output=True, text=True,
                               check=True)
    return completed.stdout


@unittest.skipUnless(harness.WIN32, "the import table is that of the Win32 DLL")
class ModuleTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dump = objdump_sections()

    def test_imports_name_only_system_libraries(self):
        imported = re.findall(r"DLL Name:\s*(\S+)", self.dump)
        self.assertIn("KERNEL32.dll", imported)
        system = re.compile(r"^(kernel32|msvcrt|user32|advapi32|ntdll|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$",
                            re.IGNORECASE)
        for name in imported:
            self.assertNotRegex(name.lower(), r"libstdc\+\+|libgcc|libwinpthread|mingw")
            self.assertRegex(name, system)


class WithoutHostModule(unittest.TestCase):
    """The plug-in loaded by a program that is not named Sulcora: the host module is absent."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        program = cls.workspace.program_copy(harness.HOST, "Unhosted")
        cls.host = run_host(cls.workspace, "--runs", 2, "--objects", 2, program=program)

    def test_is_available_answers_true_on_every_object(self):
        self.assertEqual([r["available"] for r in self.host.results["runs"]], [True, True], self.host.describe())

    def test_execute_refuses_silently(self):
        self.assertEqual(self.host.exit_code, 1, self.host.describe())
        self.assertEqual([r["executed"] for r in self.host.results["runs"]], [False, False])
        self.assertEqual(self.host.transcript, [])
        self.assertEqual(self.host.results["messageBoxes"], [])
        self.assertEqual(self.host.log_text, "")
        self.assertNotIn("message box", self.host.stderr)


class PluginObjects(unittest.TestCase):
    """Two objects from two createPlugin calls, used in turn."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.host = run_host(cls.workspace, "--runs", 2, "--objects", 2)

    def test_objects_are_distinct_and_available(self):
        self.assertTrue(self.host.results["objectsDistinct"])
        self.assertEqual([r["object"] for r in self.host.results["runs"]], [0, 1])
        self.assertEqual([r["available"] for r in self.host.results["runs"]], [True, True])

    def test_both_objects_run_alike(self):
        self.assertEqual(self.host.exit_code, 0, self.host.describe())
        self.assertEqual([r["executed"] for r in self.host.results["runs"]], [True, True])
        self.assertEqual(self.host.run_calls(1), self.host.run_calls(0))
        self.assertEqual(self.host.log_entries(1), self.host.log_entries(0))

    def test_a_run_calls_only_the_thirteen_entries(self):
        self.assertLessEqual(set(self.host.entries()), CALLED_ENTRIES)


class RunsInOneProcess(unittest.TestCase):
    """Several execute calls on one object: every run binds and starts afresh."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.host = run_host(cls.workspace, "--runs", 3)

    def test_every_run_starts_with_the_log_tab_and_the_version(self):
        self.assertEqual(self.host.exit_code, 0, self.host.describe())
        for run in range(3):
            self.assertEqual(self.host.entries(run)[:2], ["scShowLogTab", "scGetVersionOfSulcora"])
        self.assertEqual(self.host.results["logTabShows"], 3)

    def test_later_runs_repeat_the_first(self):
        first = self.host.run_calls(0)
        self.assertGreater(len(first), 2)
        self.assertEqual(self.host.run_calls(1), first)
        self.assertEqual(self.host.run_calls(2), first)


# (reported version, passes the gate, case)
VERSION_CASES = [
    ((2, 0, 0), True, "equal to the minimum"),
    ((2, 0, -1), False, "patch one lower"),
    ((2, 0, 1), True, "patch one higher"),
    ((2, 1, 0), True, "higher minor with patch 0"),
    ((3, 0, 0), True, "higher major"),
    ((3, -7, -9), True, "higher major with negative minor and patch"),
    ((1, 99, 99), False, "lower major"),
    ((1, 2147483647, 2147483647), False, "lower major with the largest minor and patch"),
    ((1, 10, 4), False, "the older triple"),
    ((-1, 0, 0), False, "negative major"),
    ((-2, 50, 50), False, "negative major with higher minor and patch"),
    ((2, -1, 7), False, "negative minor"),
    ((0, 0, 0), False, "all zero"),
]


class VersionGate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        # Without a VMR a passing run ends right after its start line; the gate is all that differs.
        args = [["--version", "%d.%d.%d" % version, "--no-vmr"] for version, _, _ in VERSION_CASES]
        cls.runs = run_hosts(cls.workspace, args)

    def test_gate_table(self):
        for (version, passes, case), run in zip(VERSION_CASES, self.runs):
            with self.subTest(case=case, version=version):
                self.assertEqual(run.exit_code, 1, run.describe())
                self.assertEqual(run.calls("scGetVersionOfSulcora")[0]["out"], list(version))
                self.assertEqual(run.entries()[:2], ["scShowLogTab", "scGetVersionOfSulcora"])
                if passes:
                    self.assertEqual(run.log_entries()[:1], [START_LINE])
                    self.assertEqual(run.message_boxes(), [NO_VMR])
                else:
                    self.assertEqual(run.entries(), ["scShowLogTab", "scGetVersionOfSulcora", "scMessageBox"])
                    self.assertEqual(run.message_boxes(), [VERSION_REFUSAL])
                    self.assertEqual(run.log_text, "")
                    self.assertEqual(run.results["logTabShows"], 1)


class PartialHosts(unittest.TestCase):
    """Hosts that export fewer entry points, copied under the host's file name."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        version_only = cls.workspace.program_copy(harness.variant("SulcoraVersionOnly"), "Sulcora")
        called_only = cls.workspace.program_copy(harness.variant("SulcoraCalledOnly"), "Sulcora")
        without_log = cls.workspace.program_copy(harness.variant("SulcoraWithoutLogText"), "Sulcora")
        jobs = [([], version_only), (["--version", "1.0.0"], version_only), (["--runs", 2], version_only),
                ([], called_only), ([], without_log)]
        with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
            futures = [pool.submit(run_host, cls.workspace, *args, program=program) for args, program in jobs]
            (cls.version_only, cls.version_only_old, cls.version_only_twice, cls.called_only,
             cls.without_log) = [f.result() for f in futures]

    def test_version_entry_alone_binds_but_the_run_refuses_without_calling_null(self):
        for run in (self.version_only, self.version_only_old):
            with self.subTest(version=run.calls("scGetVersionOfSulcora")[0]["out"]):
                self.assertEqual(run.exit_code, 1, run.describe())
                self.assertEqual(run.entries(), ["scGetVersionOfSulcora"])
                self.assertEqual(run.results["messageBoxes"], [])
                self.assertEqual(run.log_text, "")

    def test_version_entry_alone_is_asked_again_by_every_run(self):
        self.assertEqual(self.version_only_twice.exit_code, 1, self.version_only_twice.describe())
        self.assertEqual([c["run"] for c in self.version_only_twice.transcript], [0, 1])
        self.assertEqual(self.version_only_twice.entries(), ["scGetVersionOfSulcora"] * 2)

    def test_the_thirteen_called_entries_are_enough_for_a_run(self):
        run = self.called_only
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual(run.log_entries()[-1], "Plugin Successfully completed")

    def test_a_missing_log_entry_is_refused_before_anything_is_logged(self):
        run = self.without_log
        self.assertEqual(run.exit_code, 1, run.describe())
        self.assertNotIn("scLogText", run.entries())
        self.assertEqual(run.entries()[:2], ["scShowLogTab", "scGetVersionOfSulcora"])
        boxes = run.message_boxes()
        self.assertEqual(len(boxes), 1)
        self.assertTrue(boxes[0].startswith("Can not execute this plugin"), boxes[0])
        self.assertIn("scLogText", boxes[0])
        self.assertEqual(run.log_text, "")


class FloatingPointEnvironment(unittest.TestCase):
    def test_host_environment_comes_back_exactly_after_every_run(self):
        workspace = Workspace(self.addCleanup)
        run = run_host(workspace, "--fp-hostile", "--runs", 2, "--objects", 2)
        self.assertEqual(run.exit_code, 0, run.describe())
        for record in run.results["runs"]:
            self.assertTrue(record["executed"])
            self.assertEqual(record["fp"]["after"], record["fp"]["set"])
            self.assertEqual(record["fp"]["set"], {"mxcsr": 0x8040, "x87Control": 0x0340})


class CommaLocale(unittest.TestCase):
    def test_a_run_in_a_comma_locale_reads_and_writes_as_in_the_c_locale(self):
        workspace = Workspace(self.addCleanup)
        plain, comma = run_hosts(workspace, [[], ["--locale", harness.COMMA_LOCALE]])
        self.assertEqual(comma.results["decimalPoint"], ",")
        self.assertEqual(plain.results["decimalPoint"], ".")
        self.assertEqual(comma.exit_code, plain.exit_code, comma.describe())

        def calls(run):
            text = json.dumps(run.run_calls(0))
            return text.replace(json.dumps(harness.host_path(run.folder))[1:-1], "<out>")

        self.assertEqual(calls(comma), calls(plain))
        self.assertEqual(comma.maps, plain.maps)


if __name__ == "__main__":
    harness.main()
