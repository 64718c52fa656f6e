"""The command's output folders when runs are cut short or meet: a run killed with its whole process group
and the run after it that recovers, Ctrl-C and SIGTERM putting the earlier folder back, simultaneous runs
into one --out (and a lease met before it is written), and a run short of memory."""

import os
import resource
import signal
import time
import unittest

import command_support
from command_support import (Folder, describe, kill_group, needs_command, read_text, run_command, start_command,
                             tree, wait_for_unfinished_folder)
from harness import Workspace

SMALL = ["--phantom", "16x16x4x40"]
# Seconds of work between marking its folder and finishing it: time to cut a run short.
LARGE = ["--phantom", "96x96x32x120", "--mean-sd"]


class EarlierRun:
    """A workspace whose out/phantom holds a finished run of the small phantom (seed 1)."""

    def setUp(self):
        self.workspace = Workspace(self.addCleanup)
        self.out = self.workspace.path("out")
        self.folder = os.path.join(self.out, "phantom")
        first = run_command(self.workspace.root, "--out", "out", *SMALL)
        self.assertEqual(first.returncode, 0, describe(first))
        self.before = self.state()

    def state(self):
        return tree(self.folder), read_text(os.path.join(self.folder, "results.json"))

    def cut_short(self, sig, group=True):
        """A large run into the same folder, sent `sig` (to its whole process group, or to the command's
        process alone) while it writes."""
        process = start_command(self.workspace.root, "--out", "out", *LARGE, "--seed", 2)
        self.addCleanup(lambda: process.poll() is not None or kill_group(process))
        self.assertTrue(wait_for_unfinished_folder(self.folder, process), "the run ended before it could be cut short")
        if group:
            kill_group(process, sig)
        else:
            process.send_signal(sig)
        stdout, stderr = process.communicate(timeout=command_support.RUN_TIMEOUT)
        self.killed = process
        return process.returncode, stderr


@needs_command
class KilledRun(EarlierRun, unittest.TestCase):
    def test_the_next_run_restores_the_earlier_folder_even_when_it_fails_itself(self):
        status, _ = self.cut_short(signal.SIGKILL)
        self.assertEqual(status, -signal.SIGKILL)
        # What the kill left: the new folder unfinished, the earlier one set aside.
        self.assertIn(command_support.MARKER, os.listdir(self.folder))
        self.assertNotIn("results.json", os.listdir(self.folder))
        # The killed run's lease stays too; the next run finds its writer gone.
        self.assertEqual(sorted(os.listdir(self.out)), [".phantom.previous", ".qualmira-leases", "phantom"])
        again = run_command(self.workspace.root, "--out", "out", *SMALL, "--drop-volumes", 40)
        self.assertEqual(again.returncode, 2, describe(again))
        self.assertIn("qualmira run: out/phantom: restored the earlier finished run that an interrupted run had set "
                      "aside\n", again.stderr)
        self.assertEqual(self.state(), self.before)
        self.assertEqual(os.listdir(self.out), ["phantom"])

    def test_the_next_run_replaces_what_a_killed_run_left(self):
        status, _ = self.cut_short(signal.SIGKILL, group=False)
        self.assertEqual(status, -signal.SIGKILL)
        # The host runs in the command's process: killing that one leaves nothing of the group running.
        self.assertRaises(ProcessLookupError, os.killpg, self.killed.pid, 0)
        again = run_command(self.workspace.root, "--out", "out", *SMALL, "--seed", 3)
        self.assertEqual(again.returncode, 0, describe(again))
        self.assertEqual(os.listdir(self.out), ["phantom"])
        marker = read_text(os.path.join(self.folder, command_support.MARKER)).splitlines()
        self.assertEqual(marker[2], "input: synthetic phantom 16x16x4x40 seed 3")
        self.assertNotIn("temporal_mean.nii.gz", tree(self.folder))

    def test_a_killed_first_run_leaves_nothing_the_next_one_trips_over(self):
        self.cut_short(signal.SIGKILL)
        os.rename(os.path.join(self.out, ".phantom.previous"), self.workspace.path("kept"))
        again = run_command(self.workspace.root, "--out", "out", *SMALL)
        self.assertEqual(again.returncode, 0, describe(again))
        self.assertIn("qualmira run: out/phantom: removed the unfinished folder an interrupted run left\n",
                      again.stderr)
        self.assertEqual(self.state()[0], self.before[0])

    def test_a_replacement_killed_after_it_finished_is_completed(self):
        # What a run killed between writing results.json and removing the earlier folder leaves.
        second = run_command(self.workspace.root, "--out", "out", *SMALL, "--seed", 2)
        self.assertEqual(second.returncode, 0, describe(second))
        replaced = self.state()
        run_command(self.workspace.root, "--out", "other", *SMALL).check_returncode()
        os.rename(self.workspace.path("other", "phantom"), os.path.join(self.out, ".phantom.previous"))
        again = run_command(self.workspace.root, "--out", "out", *SMALL, "--drop-volumes", 40)
        self.assertEqual(again.returncode, 2, describe(again))
        self.assertIn("qualmira run: out/phantom: an interrupted run had completed it; the earlier run it replaced "
                      "is removed\n", again.stderr)
        self.assertEqual(os.listdir(self.out), ["phantom"])
        self.assertEqual(self.state(), replaced)


@needs_command
class InterruptedRun(EarlierRun, unittest.TestCase):
    CASES = [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)]

    def test_a_signal_puts_the_earlier_folder_back_and_ends_the_run(self):
        for sig, status in self.CASES:
            with self.subTest(signal=sig.name):
                code, stderr = self.cut_short(sig)
                self.assertEqual(code, status, stderr)
                self.assertTrue(stderr.endswith("qualmira run: interrupted; nothing of phantom was kept\n"), stderr)
                self.assertEqual(self.state(), self.before)
                self.assertEqual(os.listdir(self.out), ["phantom"])


@needs_command
class SimultaneousRuns(unittest.TestCase):
    ROUNDS = 4
    RUNS = 5

    def test_runs_into_one_folder_take_turns_and_the_folder_is_one_of_theirs(self):
        workspace = Workspace(self.addCleanup)
        folder = workspace.path("out", "phantom")
        for round_number in range(self.ROUNDS):
            seeds = [round_number * self.RUNS + k for k in range(self.RUNS)]
            processes = [start_command(workspace.root, "--out", "out", "--phantom", "24x24x6x40", "--seed", seed)
                         for seed in seeds]
            finished = [process.communicate(timeout=command_support.RUN_TIMEOUT) for process in processes]
            for process, (stdout, stderr) in zip(processes, finished):
                self.assertEqual(process.returncode, 0, stderr)
                self.assertIn("Outputs in out/phantom/\n", stdout)
                for line in stderr.splitlines():
                    self.assertRegex(line, r"^qualmira run: waiting for another run into out/phantom to finish "
                                           r"\(on .+, process \d+\)$")
            self.assertEqual(os.listdir(workspace.path("out")), ["phantom"])
            # The folder is whole: its CSV, its results and its marker are those of one run.
            result = Folder(folder)
            seed = int(read_text(os.path.join(folder, command_support.MARKER)).splitlines()[2].split()[-1])
            self.assertIn(seed, seeds)
            header, rows = result.csv("phantom")
            self.assertEqual([r[0] for r in rows if r[2] > 0], result.spike_volumes())
            last = finished[seeds.index(seed)][0]
            for s in result.results["phantomSpikes"]:
                self.assertIn("volume %4d: voxel x %d, y %d, z %d" % (s["t"] + 1, s["x"], s["y"], s["z"]), last)

    def test_a_lease_found_empty_is_waited_for_while_it_is_fresh(self):
        # What a writer's lease is for the moment between making it and writing it. Here it stays empty
        # for a second (as a writer killed at once leaves it), then goes: the run waits, then takes it.
        workspace = Workspace(self.addCleanup)
        leases = workspace.path("out", ".qualmira-leases")
        os.makedirs(leases)
        lease = os.path.join(leases, "phantom")
        open(lease, "w").close()
        process = start_command(workspace.root, "--out", "out", *SMALL)
        time.sleep(1)
        self.assertIsNone(process.poll())
        os.remove(lease)
        stdout, stderr = process.communicate(timeout=command_support.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 0, stderr)
        self.assertIn("Outputs in out/phantom/\n", stdout)
        self.assertEqual(stderr, "")


@needs_command
@unittest.skipIf(command_support.SANITIZED, "the sanitizers reserve more address space than the limit allows")
class ShortOfMemory(unittest.TestCase):
    # 2^26 values in 2^25 voxels: the host's copy takes 128 MiB, each map 128 MiB and the per-voxel
    # sums as much again (1.6 GiB measured with --mean-sd), far beyond the limit: refused before any of
    # it is allocated, with the estimate of 2 bytes a value, 64 a voxel and 192 MiB.
    LIMIT = 300 << 20

    def test_a_run_that_cannot_fit_is_refused_before_it_allocates_and_leaves_nothing(self):
        workspace = Workspace(self.addCleanup)
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (self.LIMIT, self.LIMIT))
        run = run_command(workspace.root, "--out", "out", "--phantom", "1024x1024x32x2", "--mean-sd",
                          preexec_fn=limit)
        self.assertEqual(run.returncode, 2, describe(run))
        needed = (2 * 2 ** 26 + 64 * 2 ** 25 + (192 << 20)) >> 20
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertRegex(lines[0], r"^qualmira run: cannot run on phantom: it needs about %d MiB of memory and "
                                   r"\d+ MiB are left by the address-space limit \(ulimit -v\)$" % needed)
        self.assertFalse(os.path.exists(workspace.path("out", "phantom")))


if __name__ == "__main__":
    command_support.main()
