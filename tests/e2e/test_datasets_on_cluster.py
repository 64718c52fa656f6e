"""Datasets on a real Slurm cluster of two nodes, started by these tests (tests/e2e/slurm_cluster.py):
the cluster itself, then the command's submissions to it."""

import errno
import os
import re
import shlex
import time
import unittest
import zlib

import dataset_support as ds
import harness
import slurm_cluster
from command_support import COMMAND, describe, needs_command, read_text
from harness import Workspace

cluster = None


def setUpModule():
    # One cluster for every test here; it fails (never skips) the tests when Slurm is not installed.
    global cluster
    cluster = slurm_cluster.shared_cluster()


def tearDownModule():
    cluster.stop()


class PrivateCluster(unittest.TestCase):
    def test_an_array_runs_each_task_once_and_on_both_nodes(self):
        folder = cluster.path("array")
        os.makedirs(folder)
        script = os.path.join(folder, "task.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%s %s\\n" "$SLURM_ARRAY_TASK_ID" "$SLURMD_NODENAME" >> "$1/ran"\n')
        # More tasks than the two nodes have CPUs, so that both must take some.
        tasks = 2 * 2 * cluster.cpus_per_node + 1
        job = cluster.submit("--array=1-%d" % tasks, "--output=/dev/null", "--cpus-per-task=1", script, folder)
        states = cluster.wait_for_jobs(job)
        self.assertEqual(set(states.values()), {"COMPLETED"}, states)
        with open(os.path.join(folder, "ran")) as f:
            rows = [line.split() for line in f.read().splitlines()]
        self.assertEqual(sorted(int(task) for task, _ in rows), list(range(1, tasks + 1)))
        self.assertEqual({node for _, node in rows}, set(slurm_cluster.NODES))



def submitted_jobs(completed):
    """The array's and the group step's job ids from what --slurm printed."""
    array = re.search(r"as job array (\d+) \((\d+) tasks", completed.stdout)
    group = re.search(r"The group level: job (\d+), after the array", completed.stdout)
    assert array and group, completed.stdout
    return array.group(1), int(array.group(2)), group.group(1)


@needs_command
class SubmittedDataset(unittest.TestCase):
    """A dataset submitted as one array and a group job, then what the runs' folders say."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.runs = ds.make_dataset(cls.workspace.path("ds"))
        cls.out = cls.workspace.path("out")
        cls.submitted = ds.qualmira(cls.workspace.root, "bids", "ds", "out", "participant", "--slurm",
                                    "--runs-per-task", 1, "--sbatch", "--cpus-per-task=1", env=cluster.env())
        assert cls.submitted.returncode == 0, describe(cls.submitted)
        cls.array, cls.tasks, cls.group = submitted_jobs(cls.submitted)
        cls.states = cluster.wait_for_jobs(cls.array, cls.group)

    def test_the_submission_says_how_to_follow_it_and_every_job_ends(self):
        self.assertIn("0 of 10 runs are up to date", self.submitted.stdout)
        self.assertIn("Follow them with: squeue -j %s,%s" % (self.array, self.group), self.submitted.stdout)
        self.assertIn("and: qualmira status out", self.submitted.stdout)
        self.assertEqual(self.tasks, 10)
        tasks = {k: v for k, v in self.states.items() if k.startswith(self.array + "_")}
        self.assertEqual(sorted(tasks), sorted("%s_%d" % (self.array, k) for k in range(1, 11)))
        damaged_shard = 1 + zlib.crc32(ds.DAMAGED.encode()) % 10
        for task, state in tasks.items():
            self.assertEqual(state, "FAILED" if task.endswith("_%d" % damaged_shard) else "COMPLETED", task)
        # The group level exits 1: one run failed.
        self.assertEqual(self.states[self.group], "FAILED")

    def test_both_nodes_ran_tasks_and_each_run_names_its_node_and_task(self):
        nodes = set()
        for relative in self.runs:
            folder = os.path.join(self.out, ds.output_folder_of(relative))
            node = ds.marker_value(folder, "node")
            shard = 1 + zlib.crc32(relative.encode()) % 10
            self.assertEqual(ds.marker_value(folder, "job"), "%s_%d" % (self.array, shard), relative)
            nodes.add(node)
        self.assertEqual(nodes, set(slurm_cluster.NODES))

    def test_every_good_run_is_complete_and_the_damaged_one_failed_with_its_reason(self):
        for relative in self.runs:
            folder = os.path.join(self.out, ds.output_folder_of(relative))
            self.assertTrue(ds.finished(folder), relative)
            if relative == ds.DAMAGED:
                self.assertIn("the compressed data are damaged", read_text(os.path.join(folder, "failure.txt")))
            else:
                self.assertTrue(os.path.exists(os.path.join(folder, "results.json")), relative)

    def test_the_group_files_list_every_run_and_status_agrees(self):
        rows = ds.group_rows(self.out)
        self.assertEqual(sorted(rows), sorted(ds.output_folder_of(r) for r in self.runs))
        status = ds.qualmira(self.workspace.root, "status", "out")
        self.assertEqual(status.returncode, 1, describe(status))
        states, totals = ds.status_lines(status)
        self.assertEqual(totals, "10 runs: 9 done, 1 failed, 0 running, 0 missing")
        for folder, row in rows.items():
            self.assertEqual(row["result"] == "completed", states[folder].startswith("done"), (folder, states[folder]))

    def test_the_scripts_and_the_logs_stay_in_the_output_folder(self):
        submissions = os.path.join(self.out, ".qualmira-slurm")
        (submission,) = os.listdir(submissions)
        names = set(os.listdir(os.path.join(submissions, submission)))
        expected = {"task.sh", "group.sh", "group.log"} | {"task-%d.log" % k for k in range(1, 11)}
        self.assertEqual(names, expected)
        # Each task runs the very program the submission came from, by its absolute path (an unpacked
        # release in a home folder included).
        with open(os.path.join(submissions, submission, "task.sh")) as f:
            program = shlex.split(next(line for line in f if line.startswith("exec ")))[1]
        self.assertEqual(os.path.realpath(COMMAND), program)


@needs_command
class LeasesOfOtherNodes(unittest.TestCase):
    def test_a_lease_of_another_host_holds_while_slurm_runs_its_job_and_is_taken_over_after(self):
        workspace = Workspace(self.addCleanup)
        runs = ds.make_dataset(workspace.path("ds"), damaged=False)
        folder = ds.output_folder_of(runs[0])
        lease = workspace.path("out", ".qualmira-leases", folder.replace("/", "%2F"))
        sleeper = cluster.submit("--output=/dev/null", "--wrap", "sleep 300")
        self.addCleanup(cluster.client, "scancel", sleeper, check=False)
        deadline = time.monotonic() + 60
        while cluster.job_states(sleeper).get(sleeper) != "RUNNING" and time.monotonic() < deadline:
            time.sleep(0.1)
        cases = [("its job runs", sleeper, 1, "being written by another writer, on elsewhere, process 42, job %s"
                  % sleeper),
                 ("its job has ended", None, 0, "took over the lease of elsewhere, process 42, job %s: Slurm no "
                  "longer runs its job %s" % (sleeper, sleeper))]
        for label, _, status, said in cases:
            with self.subTest(label):
                if status == 0:
                    cluster.client("scancel", sleeper)
                    cluster.wait_for_jobs(sleeper)
                os.makedirs(os.path.dirname(lease), exist_ok=True)
                with open(lease, "w") as f:
                    f.write("host: elsewhere\nboot: x\npid: 42\nstart: 1\nsince: 1\njob: %s\nnode: n9\nend\n"
                            % sleeper)
                done = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--participant-label", "01",
                                   "--session-label", "1", "--rerun", env=cluster.env())
                self.assertEqual(done.returncode, status, describe(done))
                self.assertIn(said.replace("elsewhere, process", "n9 (elsewhere), process"), done.stderr)
                self.assertEqual(os.path.exists(lease), status == 1)


@needs_command
class UsersText(unittest.TestCase):
    def test_paths_labels_and_sbatch_options_reach_the_task_as_they_are_and_never_a_shell(self):
        workspace = Workspace(self.addCleanup)
        # Quotes, a dollar, a backquote, a backslash and a line end: each means something to a shell.
        odd = "ds 'a' \"b\" $(touch shell-ran) `touch shell-ran` \\ %x\nz"
        ds.make_dataset(workspace.path(odd), damaged=False)
        out = "out $(touch shell-ran) 'q'"
        submitted = ds.qualmira(workspace.root, "bids", odd, out, "participant", "--slurm", "--participant-label",
                                "01", "--session-label", "1", "--sbatch", "--job-name=$(touch shell-ran)",
                                env=cluster.env())
        self.assertEqual(submitted.returncode, 0, describe(submitted))
        array, tasks, group = submitted_jobs(submitted)
        states = cluster.wait_for_jobs(array, group)
        self.assertEqual(set(states.values()), {"COMPLETED"}, states)
        self.assertEqual(cluster.client("squeue", "-h", "-j", array, "-t", "all", "-o", "%j").stdout.split("\n")[0],
                         "$(touch shell-ran)")
        chosen = [r for r in ds.run_relative_paths() if r.startswith("sub-01/ses-1/")]
        for relative in chosen:
            folder = workspace.path(out, ds.output_folder_of(relative))
            self.assertTrue(ds.finished(folder), relative)
            self.assertEqual(ds.marker_value(folder, "input"), workspace.path(odd, relative).replace("\n", "?"))
        self.assertEqual(sorted(ds.group_rows(workspace.path(out))), sorted(ds.output_folder_of(r) for r in chosen))
        for here, _, files in os.walk(workspace.root):
            self.assertNotIn("shell-ran", files, here)


@needs_command
class CancelledTask(unittest.TestCase):
    def test_a_cancelled_task_leaves_its_unfinished_runs_to_the_next_submission_alone(self):
        workspace = Workspace(self.addCleanup)
        runs = ds.make_dataset(workspace.path("ds"), damaged=False)
        shards = {k: [r for r in runs if 1 + zlib.crc32(r.encode()) % 2 == k] for k in (1, 2)}
        paused = max(shards, key=lambda k: len(shards[k]))
        self.assertGreaterEqual(len(shards[paused]), 2)
        pipe = workspace.path("pause")
        os.mkfifo(pipe)
        env = dict(cluster.env(), QUALMIRA_TEST_PAUSE="%d:%s" % (paused, pipe))
        first = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--slurm", "--runs-per-task", 5,
                            env=env)
        self.assertEqual(first.returncode, 0, describe(first))
        array, tasks, group = submitted_jobs(first)
        self.assertEqual(tasks, 2)
        # The task waits before its second run, with that run's lease taken: cancel it there.
        writer = None
        deadline = time.monotonic() + 120
        while writer is None and time.monotonic() < deadline:
            try:
                writer = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                self.assertEqual(e.errno, errno.ENXIO)
                time.sleep(0.05)
        self.assertIsNotNone(writer, "the task did not pause")
        self.addCleanup(os.close, writer)
        cluster.client("scancel", "%s_%d" % (array, paused))
        states = cluster.wait_for_jobs(array, group)
        self.assertEqual(states["%s_%d" % (array, paused)], "CANCELLED")
        status = ds.qualmira(workspace.root, "status", "out")
        self.assertEqual(status.returncode, 1, describe(status))
        unfinished = len(shards[paused]) - 1
        self.assertEqual(ds.status_lines(status)[1], "10 runs: %d done, 0 failed, 0 running, %d missing"
                         % (10 - unfinished, unfinished))

        again = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--slurm", "--runs-per-task", 5,
                            env=cluster.env())
        self.assertEqual(again.returncode, 0, describe(again))
        self.assertIn("%d of 10 runs are up to date" % (10 - unfinished), again.stdout)
        array2, _, group2 = submitted_jobs(again)
        cluster.wait_for_jobs(array2, group2)
        made_again = sorted(r for r in runs if ds.marker_value(workspace.path("out", ds.output_folder_of(r)),
                                                               "job").startswith(array2 + "_"))
        self.assertEqual(made_again, shards[paused][1:])
        status = ds.qualmira(workspace.root, "status", "out")
        self.assertEqual(ds.status_lines(status)[1], "10 runs: 10 done, 0 failed, 0 running, 0 missing")
        self.assertEqual(status.returncode, 0, describe(status))


if __name__ == "__main__":
    harness.main()
