"""`qualmira run` on an unlucky machine: few file descriptors for several inputs at once, a file-size
limit, a child of --jobs killed while it replaces an earlier run, and an earlier run this user may not
remove. Each ends with the folders whole and one line that says what happened."""

import os
import re
import resource
import signal
import time
import unittest

import command_support
from command_support import describe, kill_group, needs_command, read_text, run_command, start_command, tree
from harness import Workspace

SMALL = ["--phantom", "16x16x4x40"]


def write_inputs(w, count, shape=(6, 5, 4, 20), name="in%d.nii.gz"):
    import numpy
    paths = []
    for i in range(count):
        values = (1000 + numpy.random.default_rng(i).integers(-30, 31, size=shape)).astype(numpy.int16)
        command_support.save_nifti(w(name % i), values)
        paths.append(name % i)
    return paths


def limited(resource_id, soft):
    def apply():
        hard = resource.getrlimit(resource_id)[1]
        resource.setrlimit(resource_id, (soft, hard))
    return apply


def state(folder):
    return tree(folder), read_text(os.path.join(folder, "results.json"))


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


@needs_command
class MachineLimits(unittest.TestCase):
    def setUp(self):
        self.workspace = Workspace(self.addCleanup)
        self.w = self.workspace.path

    def test_few_file_descriptors_run_fewer_inputs_at_once_and_every_input_completes(self):
        # A folder's lease holds no descriptor: eight inputs leave room for one child at a time.
        inputs = write_inputs(self.w, 8)
        run = run_command(self.workspace.root, "--out", "o", "--jobs", 4, *inputs,
                          preexec_fn=limited(resource.RLIMIT_NOFILE, 16))
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertEqual(run.stderr.splitlines(),
                         ["qualmira run: the limit on open files (ulimit -n 16) was met; fewer inputs run at once"])
        table = read_text(self.w("o", "group.tsv")).splitlines()[1:]
        self.assertEqual([row.split("\t")[-1] for row in table], ["completed"] * 8)

    def test_a_file_size_limit_is_a_failed_write_told_in_one_line_and_the_earlier_run_stays(self):
        first = run_command(self.workspace.root, "--out", "o", *SMALL)
        self.assertEqual(first.returncode, 0, describe(first))
        before = state(self.w("o", "phantom"))
        # The picture of this phantom is larger than 64 KiB; the files before it are smaller.
        run = run_command(self.workspace.root, "--out", "o", "--phantom", "32x32x8x40", "--seed", 3,
                          preexec_fn=limited(resource.RLIMIT_FSIZE, 65536))
        self.assertEqual(run.returncode, 2, describe(run))
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertRegex(lines[0], r"^qualmira run: cannot write \S+/o/phantom/\S+: file too large: beyond the "
                                   r"file-size limit of 65536 bytes \(ulimit -f\)$")
        self.assertEqual(state(self.w("o", "phantom")), before)
        self.assertEqual(sorted(os.listdir(self.w("o"))), ["phantom"])

    def test_a_killed_child_has_its_earlier_run_put_back_by_the_command_at_once(self):
        inputs = write_inputs(self.w, 2, shape=(64, 64, 32, 120), name="big%d.nii")
        first = run_command(self.workspace.root, "--out", "o", "--jobs", 2, "--no-quicklook", *inputs)
        self.assertEqual(first.returncode, 0, describe(first))
        before = [state(self.w("o", "big%d" % i)) for i in range(2)]
        process = start_command(self.workspace.root, "--out", "o", "--jobs", 2, "--mean-sd", *inputs)
        self.addCleanup(lambda: process.poll() is not None or kill_group(process))
        folder = self.w("o", "big0")
        self.assertTrue(command_support.wait_for_unfinished_folder(folder, process), "the run ended too soon")
        for child in children_of(process.pid):
            os.kill(child, signal.SIGKILL)
        stdout, stderr = process.communicate(timeout=command_support.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 1, stdout + stderr)  # an input whose run did not complete
        self.assertIn("qualmira run: big0.nii: its run ended by signal 9\n", stderr)
        self.assertIn("qualmira run: o/big0: restored the earlier finished run that an interrupted run had set "
                      "aside\n", stderr)
        self.assertEqual(state(self.w("o", "big0")), before[0])
        # The other child may have finished first; either way its folder is whole, and nothing is set aside.
        later = state(self.w("o", "big1"))
        if later != before[1]:
            self.assertNotIn("big1.nii: its run ended", stderr)
            self.assertIn('"completed":true', later[1].replace(" ", ""))
        self.assertFalse([n for n in os.listdir(self.w("o")) if n.endswith(".previous")])

    def test_ctrl_c_while_a_run_writes_is_acknowledged_before_the_folder_is_put_back(self):
        process = start_command(self.workspace.root, "--out", "o", "--phantom", "96x96x32x120", "--mean-sd")
        self.addCleanup(lambda: process.poll() is not None or kill_group(process))
        self.assertTrue(command_support.wait_for_unfinished_folder(self.w("o", "phantom"), process),
                        "the run ended too soon")
        process.send_signal(signal.SIGINT)
        stdout, stderr = process.communicate(timeout=command_support.RUN_TIMEOUT)
        self.assertEqual(process.returncode, 128 + signal.SIGINT, stderr)
        lines = stderr.splitlines()
        notes = ["qualmira run: interrupted; stopping after the plug-in returns (its folder is then put back as it was)",
                 "qualmira run: interrupted; stopping once the output folder is put back as it was"]
        said = [i for i, line in enumerate(lines) if line in notes]
        self.assertEqual(len(said), 1, stderr)
        self.assertEqual(lines[-1], "qualmira run: interrupted; nothing of phantom was kept")
        self.assertLess(said[0], len(lines) - 1)
        self.assertFalse(os.path.exists(self.w("o", "phantom")))

    @unittest.skipIf(command_support.SANITIZED, "the sanitizer's shadow memory maps more than any such limit")
    def test_a_run_that_cannot_fit_in_the_address_space_limit_is_refused_before_it_allocates(self):
        first = run_command(self.workspace.root, "--out", "o", *SMALL)
        self.assertEqual(first.returncode, 0, describe(first))
        before = state(self.w("o", "phantom"))
        # 2 bytes a value, 64 a voxel and 192 MiB for the reader: 128 x 128 x 64 x 256 needs 768 MiB.
        needed = (2 * 128 * 128 * 64 * 256 + 64 * 128 * 128 * 64 + (192 << 20) + (1 << 20) - 1) >> 20
        run = run_command(self.workspace.root, "--out", "o", "--phantom", "128x128x64x256",
                          preexec_fn=limited(resource.RLIMIT_AS, 400 << 20))
        self.assertEqual(run.returncode, 2, describe(run))
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertRegex(run.stderr, r"^qualmira run: cannot run on phantom: it needs about %d MiB of memory and \d+ "
                                     r"MiB are left by the address-space limit \(ulimit -v\)\n$" % needed)
        self.assertEqual(state(self.w("o", "phantom")), before)

    @unittest.skipUnless(os.geteuid() == 0, "needs another user to run as")
    def test_an_earlier_run_this_user_may_not_remove_is_refused_before_anything_is_touched(self):
        first = run_command(self.workspace.root, "--out", "o", *SMALL)
        self.assertEqual(first.returncode, 0, describe(first))
        os.chmod(self.workspace.root, 0o755)
        os.chmod(self.w("o"), 0o777)  # a shared --out: anyone may add, only the owner may remove
        before = state(self.w("o", "phantom"))

        def as_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
        run = run_command(self.workspace.root, "--out", "o", *SMALL, "--seed", 2, preexec_fn=as_nobody)
        self.assertEqual(run.returncode, 2, describe(run))
        self.assertEqual(run.stderr.splitlines(), [
            "qualmira run: cannot replace the earlier run in o/phantom: this user may not remove it (%s: permission "
            "denied); remove it as its owner or choose another --out" % self.w("o", "phantom")])
        self.assertEqual(state(self.w("o", "phantom")), before)
        self.assertEqual(sorted(os.listdir(self.w("o"))), ["phantom"])


if __name__ == "__main__":
    unittest.main()
