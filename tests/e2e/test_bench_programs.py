"""The benchmark programs' command lines: each declares its options in one table and answers --help and
usage errors as every program of the project does; the values they take are checked before any timing."""

import os
import subprocess
import unittest

import harness

BENCH = os.path.join(harness.BUILD_DIR, "bench")
PROGRAMS = ("execute_table", "sweep_table", "run_table", "straightforward_run", "metrics_table")
BUILT = harness.TARGET == "native" and all(os.path.exists(os.path.join(BENCH, p)) for p in PROGRAMS)


def run(program, *args):
    return subprocess.run([os.path.join(BENCH, program)] + list(args), capture_output=True, encoding="utf-8",
                          timeout=120)


@unittest.skipUnless(BUILT, "the benchmarks are built natively (QUALMIRA_BUILD_BENCH)")
class BenchProgramTest(unittest.TestCase):
    def test_help_lists_each_programs_options(self):
        cases = {
            "execute_table": ["--native-build DIR", "--win32-build DIR", "--wine-runner PATH", "--work DIR",
                              "--rounds N", "--runs N", "--large-rounds N", "--core N", "--no-native", "--no-win32",
                              "--no-large"],
            "sweep_table": ["--worst-case"],
            "run_table": ["QUALMIRA", "--data DIR", "--repeat N", "--jobs LIST"],
            "straightforward_run": ["--phantom NXxNYxNZxNT", "--seed N"],
            "metrics_table": ["FILE", "--repeat N"],
        }
        for program, options in cases.items():
            with self.subTest(program=program):
                completed = run(program, "--help")
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertTrue(completed.stdout.startswith("usage: %s " % program), completed.stdout)
                self.assertEqual(completed.stderr, "")
                for option in options:
                    self.assertIn("\n  " + option, completed.stdout)

    def test_a_usage_error_is_one_line_naming_the_option_and_nothing_runs(self):
        hint = " (%s --help lists the options)\n"
        cases = [
            ("execute_table", ["--rounds", "0"], "--rounds takes a whole number from 1 to 1000000, not '0'"),
            ("execute_table", ["--core", "-1"], "--core takes a whole number from 0 to 1000000, not '-1'"),
            ("execute_table", ["--rounds"], "--rounds needs a value (N)"),
            ("execute_table", ["--no-native", "--no-win32=yes"], "--no-win32 takes no value"),
            ("execute_table", ["--no-native"], "give the build folders (and the Wine runner for Win32)"),
            ("sweep_table", ["--worst"], "unknown option '--worst'"),
            ("run_table", [], "give the command's program, once"),
            ("run_table", ["a", "b"], "give the command's program, once"),
            ("run_table", ["q", "--repeat", "0"], "--repeat takes a whole number from 1 to 1000, not '0'"),
            ("run_table", ["q", "--repeat", "5x"], "--repeat takes a whole number from 1 to 1000, not '5x'"),
            ("run_table", ["q", "--jobs", "1,,2"], "--jobs takes whole numbers from 1 to 1024 joined by commas"),
            ("run_table", ["q", "--jobs", "0"], "--jobs takes whole numbers from 1 to 1024 joined by commas"),
            ("run_table", ["q", "--jobs", "2,"], "--jobs takes whole numbers from 1 to 1024 joined by commas"),
            ("run_table", ["q", "--data"], "--data needs a value (DIR)"),
            ("metrics_table", [], "give one run's file, once"),
            ("metrics_table", ["a.nii", "--repeat", "0"], "--repeat takes a whole number from 1 to 1000, not '0'"),
            ("straightforward_run", ["--phantom", "8x8x4"], "--phantom takes NXxNYxNZxNT"),
            ("straightforward_run", ["--phantom", "8x8x0x4"], "--phantom takes NXxNYxNZxNT"),
            ("straightforward_run", ["--seed", "4294967296"], "--seed takes a whole number from 0 to 4294967295"),
        ]
        for program, args, message in cases:
            with self.subTest(program=program, args=args):
                completed = run(program, *args)
                self.assertEqual(completed.returncode, 2)
                self.assertEqual(completed.stdout, "")
                self.assertTrue(completed.stderr.startswith(program + ": " + message), completed.stderr)
                self.assertTrue(completed.stderr.endswith(hint % program), completed.stderr)
                self.assertEqual(completed.stderr.count("\n"), 1, completed.stderr)

    def test_straightforward_run_takes_its_phantom_and_seed(self):
        cases = [(["--phantom", "8x8x4x20"], "identical 1\n"),
                 (["--phantom=8x8x4x20", "--seed", "4294967295"], "identical 1\n")]
        for args, expected in cases:
            with self.subTest(args=args):
                completed = run("straightforward_run", *args)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertIn(expected, completed.stdout)
                self.assertIn("straightforward_sweep_ns ", completed.stdout)


if __name__ == "__main__":
    harness.main()
