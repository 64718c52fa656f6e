"""The launcher `./qualmira` in a copy of its own: the build tools, ctest and Wine it calls are stand-ins
that write down what they were given, so each command's arguments can be checked without a build.
The benchmark tables answer --help with the real programs of this build."""

import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness

SANITIZED = os.environ.get("QUALMIRA_SANITIZE", "") in ("ON", "1", "TRUE", "YES")
ONCE = harness.TARGET == "native" and not SANITIZED
BENCH = os.path.join(harness.BUILD_DIR, "bench")
TABLES = ("execute_table", "sweep_table", "run_table")
HAVE_TABLES = all(os.path.exists(os.path.join(BENCH, t)) for t in TABLES)
SEPARATOR = "\x1f"

# A stand-in that writes its name and arguments as one line to $LAUNCHER_CALLS.
RECORDER = """#!/usr/bin/env bash
{ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '\\x1f%s' "$a"; done; printf '\\n'; } >>"$LAUNCHER_CALLS"
"""
# ctest says what a passing suite says.
CTEST = RECORDER + 'echo "100% tests passed, 0 tests failed out of 2"\n'
# A table answers --help as the real program does; otherwise it only writes down its arguments.
TABLE = RECORDER.replace("#!/usr/bin/env bash\n", '#!/usr/bin/env bash\n[ "${1:-}" = --help ] && exec PROGRAM --help\n')


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class Launcher:
    """A copy of the launcher whose build trees already stand (made by Ninja, as the presets do)."""

    def __init__(self, add_cleanup):
        self.root = tempfile.mkdtemp(prefix="qualmira-launcher-")
        add_cleanup(shutil.rmtree, self.root, True)
        shutil.copy2(os.path.join(harness.SOURCE_DIR, "qualmira"), self.path("qualmira"))
        # The launcher's own helper is the real one: it only shows the stand-ins' output.
        os.makedirs(self.path("scripts"), exist_ok=True)
        shutil.copy2(os.path.join(harness.SOURCE_DIR, "scripts", "build_steps.sh"), self.path("scripts", "build_steps.sh"))
        self.calls_file = self.path("calls")
        tools = self.path("tools")
        for name in ("cmake", "ninja", "make", "wineserver", "wineboot"):
            write_program(os.path.join(tools, name), RECORDER)
        write_program(os.path.join(tools, "ctest"), CTEST)
        write_program(self.path("scripts", "setup.sh"), RECORDER)
        write_program(self.path("scripts", "fuzz.sh"), RECORDER)
        for preset in ("native", "native-asan", "win32"):
            os.makedirs(self.path("build", preset))
            with open(self.path("build", preset, "CMakeCache.txt"), "w") as f:
                f.write("QUALMIRA_BUILD_BENCH:BOOL=ON\n")
            open(self.path("build", preset, "build.ninja"), "w").close()
        write_program(self.path("build", "native", "bin", "qualmira"), RECORDER)
        for table in TABLES:
            write_program(self.path("build", "native", "bench", table), TABLE.replace("PROGRAM", shlex.quote(os.path.join(BENCH, table))))
        os.makedirs(self.path("wine"))
        open(self.path("wine", "system.reg"), "w").close()
        self.env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], LAUNCHER_CALLS=self.calls_file,
                        WINEPREFIX=self.path("wine"), QUALMIRA_JOBS="3")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def run(self, *args):
        if os.path.exists(self.calls_file):
            os.remove(self.calls_file)
        return subprocess.run([self.path("qualmira")] + list(args), cwd=self.root, env=self.env,
                              capture_output=True, encoding="utf-8", timeout=120)

    def calls(self, name=None):
        """[program, arg, ...] of each stand-in call in turn (of the one program `name` when given)."""
        if not os.path.exists(self.calls_file):
            return []
        with open(self.calls_file) as f:
            calls = [line.rstrip("\n").split(SEPARATOR) for line in f]
        return [c for c in calls if name is None or c[0] == name]


@unittest.skipUnless(ONCE, "the launcher is one shell script: checked once, in the native build")
class UsageTest(unittest.TestCase):
    def setUp(self):
        self.launcher = Launcher(self.addCleanup)

    def test_help_of_every_command_prints_the_usage_and_starts_nothing(self):
        for args in (["--help"], ["-h"], ["help"], ["test", "--help"], ["test", "-h"], ["test", "-R", "x", "--help"],
                     ["package", "--help"], ["package", "-h"], ["bench", "--help"]):
            with self.subTest(args=args):
                completed = self.launcher.run(*args)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertTrue(completed.stdout.startswith("usage: ./qualmira run "), completed.stdout)
                self.assertEqual(completed.stderr, "")
                self.assertEqual(self.launcher.calls(), [])

    def test_usage_names_every_command_and_the_folder_argument(self):
        text = self.launcher.run("--help").stdout
        for expected in ("./qualmira run [options] [FILE.nii[.gz] | FOLDER ...]", "./qualmira test [CTEST-ARGUMENT ...]",
                         "./qualmira bench [sweep|run|execute] [options]", "./qualmira package"):
            with self.subTest(expected=expected):
                self.assertIn(expected, text)

    def test_a_wrong_command_or_package_argument_is_a_usage_error(self):
        for args in ([], ["tset"], ["package", "--zip"]):
            with self.subTest(args=args):
                completed = self.launcher.run(*args)
                self.assertEqual(completed.returncode, 2)
                self.assertIn("usage: ./qualmira run ", completed.stderr)
                self.assertEqual(self.launcher.calls(), [])
        self.assertIn("qualmira package: takes no arguments ('--zip' given)", self.launcher.run("package", "--zip").stderr)


@unittest.skipUnless(ONCE, "the launcher is one shell script: checked once, in the native build")
class BuildTest(unittest.TestCase):
    def setUp(self):
        self.launcher = Launcher(self.addCleanup)

    def test_run_builds_the_command_through_cmake_by_target_name_and_passes_its_arguments(self):
        completed = self.launcher.run("run", "--phantom", "8x8x4x40", "my folder")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(self.launcher.calls("ninja"), [])
        self.assertEqual(self.launcher.calls("cmake"),
                         [["cmake", "--build", self.launcher.path("build", "native"), "-j", "3", "--target", "qualmira"]])
        self.assertEqual(self.launcher.calls("qualmira"), [["qualmira", "run", "--phantom", "8x8x4x40", "my folder"]])

    def test_version_builds_the_command_and_asks_it(self):
        completed = self.launcher.run("--version")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(self.launcher.calls("qualmira"), [["qualmira", "--version"]])

    def test_package_builds_its_targets_through_cmake(self):
        completed = self.launcher.run("package")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(self.launcher.calls("ninja"), [])
        builds = self.launcher.calls("cmake")
        self.assertEqual([c[:3] for c in builds], [["cmake", "--build", self.launcher.path("build", "native")],
                                                   ["cmake", "--build", self.launcher.path("build", "win32")]])
        for call in builds:
            targets = call[call.index("--target") + 1:]
            self.assertTrue(targets and all("/" not in t for t in targets), call)

    def test_each_command_sets_up_its_own_packages_and_run_configures_without_the_tests(self):
        # With no build tree configured yet: run and package configure theirs without the tests and
        # the benchmarks, whose packages they do not install; test then adds the tests to such a tree.
        lean = ["-DQUALMIRA_BUILD_TESTS=OFF", "-DQUALMIRA_BUILD_BENCH=OFF"]
        cases = [("run", ["run"], [["cmake", "--preset", "native"] + lean]),
                 ("package", ["package"], [["cmake", "--preset", "native"] + lean,
                                           ["cmake", "--preset", "win32"] + lean])]
        for name, args, configures in cases:
            with self.subTest(name):
                for preset in ("native", "native-asan", "win32"):
                    cache = self.launcher.path("build", preset, "CMakeCache.txt")
                    if os.path.exists(cache):
                        os.remove(cache)
                completed = self.launcher.run(*args)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(self.launcher.calls("setup.sh")[0], ["setup.sh", name])
                self.assertEqual([c for c in self.launcher.calls("cmake") if c[1] == "--preset"], configures)
        # A tree configured without the tests (as cmake writes its cache) gets them for the tests.
        for preset in ("native", "native-asan", "win32"):
            with open(self.launcher.path("build", preset, "CMakeCache.txt"), "w") as f:
                f.write("QUALMIRA_BUILD_TESTS:BOOL=%s\n" % ("OFF" if preset == "native" else "ON"))
        completed = self.launcher.run("test", "-R", "layer")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(self.launcher.calls("setup.sh")[0], ["setup.sh", "test"])
        self.assertEqual([c for c in self.launcher.calls("cmake") if c[1] == "--preset"],
                         [["cmake", "--preset", "native", "-DQUALMIRA_BUILD_TESTS=ON"]])

    def test_every_suite_gets_the_ctest_arguments_and_the_fuzzing_only_runs_without_them(self):
        cases = [([], [], 1), (["-R", "layer"], ["-R", "layer"], 0),
                 (["-R", "e2e_.*", "--timeout", "60", "-E", "large"], ["-R", "e2e_.*", "--timeout", "60", "-E", "large"], 0)]
        for args, passed, fuzzing in cases:
            with self.subTest(args=args):
                completed = self.launcher.run("test", *args)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                ctests = self.launcher.calls("ctest")
                self.assertEqual([c[c.index("--test-dir") + 1] for c in ctests],
                                 [self.launcher.path("build", p) for p in ("native", "native-asan", "win32")])
                for call in ctests:
                    self.assertEqual(call[len(call) - len(passed):], passed)
                self.assertEqual(len(self.launcher.calls("fuzz.sh")), fuzzing)
                self.assertEqual(self.launcher.calls("ninja"), [])
                self.assertIn("6 passed, 0 failed" if fuzzing == 0 else "7 passed, 0 failed", completed.stdout)


@unittest.skipUnless(ONCE and HAVE_TABLES, "the benchmark tables are built natively (QUALMIRA_BUILD_BENCH)")
class BenchTest(unittest.TestCase):
    def setUp(self):
        self.launcher = Launcher(self.addCleanup)

    def table_calls(self):
        return {t: [c[1:] for c in self.launcher.calls(t)] for t in TABLES}

    def test_every_table_gets_the_options_it_declares_and_no_other(self):
        root = self.launcher.path
        execute_fixed = ["--native-build", root("build", "native"), "--win32-build", root("build", "win32"),
                         "--wine-runner", root("cmake", "wine-run.sh")]
        run_fixed = [root("build", "native", "bin", "qualmira"), "--data", root("build", "bench-data")]
        cases = [
            ([], {"execute_table": [execute_fixed], "sweep_table": [[]], "run_table": [run_fixed]}),
            (["--repeat", "5"], {"execute_table": [execute_fixed], "sweep_table": [[]],
                                 "run_table": [run_fixed + ["--repeat", "5"]]}),
            (["--rounds", "2", "--worst-case", "--jobs=1,2", "--no-win32", "--repeat", "4"],
             {"execute_table": [execute_fixed + ["--rounds", "2", "--no-win32"]], "sweep_table": [["--worst-case"]],
              "run_table": [run_fixed + ["--jobs=1,2", "--repeat", "4"]]}),
            (["run", "--repeat", "5"], {"execute_table": [], "sweep_table": [], "run_table": [run_fixed + ["--repeat", "5"]]}),
            (["sweep", "--worst-case"], {"execute_table": [], "sweep_table": [["--worst-case"]], "run_table": []}),
            (["execute", "--rounds", "1"], {"execute_table": [execute_fixed + ["--rounds", "1"]], "sweep_table": [],
                                            "run_table": []}),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                completed = self.launcher.run("bench", *args)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(self.table_calls(), expected)

    def test_an_option_no_table_takes_stops_before_any_table_runs(self):
        cases = [(["--repaet", "5"], "qualmira bench: no table takes --repaet"),
                 (["--repeat"], "qualmira bench: --repeat needs a value"),
                 (["5"], "qualmira bench: '5' is no option")]
        for args, message in cases:
            with self.subTest(args=args):
                completed = self.launcher.run("bench", *args)
                self.assertEqual(completed.returncode, 2)
                self.assertIn(message, completed.stderr)
                self.assertEqual(self.table_calls(), {t: [] for t in TABLES})

    def test_the_benchmarks_are_built_by_target_names_only(self):
        self.launcher.run("bench", "execute")
        builds = self.launcher.calls("cmake")
        self.assertEqual(self.launcher.calls("ninja"), [])
        self.assertEqual(builds, [["cmake", "--build", self.launcher.path("build", p), "-j", "3", "--target",
                                   "bench_programs"] for p in ("native", "win32")])


def llvm_versions(script):
    """The LLVM version each clang, llvm or compiler-rt package of a setup script names (None: the
    distribution's default, unversioned)."""
    names = re.findall(r"(?<![\w-])((?:clang|llvm|libclang-rt)(?:-\d+)?(?:-dev)?)(?![\w-])", script)
    return {name: (re.search(r"-(\d+)", name) or [None, None])[1] for name in names}


@unittest.skipUnless(ONCE, "the setup script is checked once, in the native build")
class SetupScriptTest(unittest.TestCase):
    def test_versions_are_read_from_package_names(self):
        cases = [("pkgs=(cmake clang llvm libclang-rt-dev)", {"clang": None, "llvm": None, "libclang-rt-dev": None}),
                 ("pkgs=(clang libclang-rt-14-dev llvm)", {"clang": None, "libclang-rt-14-dev": "14", "llvm": None}),
                 ("x=(clang-14 llvm-14) # clang-format is another tool", {"clang-14": "14", "llvm-14": "14"})]
        for script, expected in cases:
            with self.subTest(script=script):
                self.assertEqual(llvm_versions(script), expected)

    def test_clang_its_runtime_and_llvm_come_from_one_llvm_version(self):
        with open(os.path.join(harness.SOURCE_DIR, "scripts", "setup.sh")) as f:
            versions = llvm_versions(f.read())
        self.assertTrue(any(name.startswith("clang") for name in versions), versions)
        self.assertTrue(any(name.startswith("libclang-rt") for name in versions), versions)
        self.assertEqual(len(set(versions.values())), 1, versions)


if __name__ == "__main__":
    harness.main()
