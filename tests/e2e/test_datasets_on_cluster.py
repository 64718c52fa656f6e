"""Datasets on a real Slurm cluster of two nodes, started by these tests (tests/e2e/slurm_cluster.py):
the cluster itself, then the command's submissions to it."""

import os
import unittest

import harness
import slurm_cluster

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


if __name__ == "__main__":
    harness.main()
