"""`qualmira bids` and `qualmira status` on one machine: the participant level with failures kept as rows,
resume from the runs' records, shards, labels, the group level from the output folder alone, leases
between writers, and the exit statuses."""

import hashlib
import os
import shutil
import socket
import subprocess
import time
import unittest
import zlib

import command_support
import dataset_support as ds
from command_support import COMMAND, describe, needs_command, read_text
from harness import SOURCE_DIR, Workspace

REASON = "the compressed data are damaged"
SETTINGS = os.path.join(SOURCE_DIR, "help", "example.ini")


def fresh_dataset(test):
    """A workspace with the dataset in ds/; (workspace, the runs' paths below it)."""
    workspace = Workspace(test.addCleanup)
    return workspace, ds.make_dataset(workspace.path("ds"))


@needs_command
class Participant(unittest.TestCase):
    """One participant level over the whole dataset, then what it left, read back."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.runs = ds.make_dataset(cls.workspace.path("ds"))
        cls.out = cls.workspace.path("out")
        cls.first = ds.qualmira(cls.workspace.root, "bids", "ds", "out", "participant", "--jobs", 3,
                                "--settings", SETTINGS)
        cls.status = ds.qualmira(cls.workspace.root, "status", "out")

    def test_a_damaged_run_fails_with_its_reason_and_the_others_complete(self):
        self.assertEqual(self.first.returncode, 1, describe(self.first))
        self.assertIn("0 of 10 runs are up to date", self.first.stdout)
        for relative in self.runs:
            folder = os.path.join(self.out, ds.output_folder_of(relative))
            self.assertTrue(ds.finished(folder), folder)
            if relative == ds.DAMAGED:
                self.assertIn(REASON, read_text(os.path.join(folder, "failure.txt")))
                self.assertFalse(os.path.exists(os.path.join(folder, "results.json")))
            else:
                self.assertTrue(os.path.exists(os.path.join(folder, "results.json")))
        self.assertIn(REASON, self.first.stderr)

    def test_the_group_table_has_a_row_for_every_run_with_its_result(self):
        rows = ds.group_rows(self.out)
        self.assertEqual(sorted(rows), sorted(ds.output_folder_of(r) for r in self.runs))
        for relative in self.runs:
            row = rows[ds.output_folder_of(relative)]
            self.assertEqual(row["file"], relative)
            if relative == ds.DAMAGED:
                self.assertTrue(row["result"].startswith("error: ") and REASON in row["result"], row)
                self.assertEqual(row["dimensions"], "")
            else:
                self.assertEqual((row["result"], row["dimensions"]), ("completed", "8x8x4x30"))
        index = read_text(os.path.join(self.out, "index.html"))
        for relative in self.runs:
            self.assertIn(relative, index)

    def test_status_lists_every_run_as_the_folders_hold_it(self):
        self.assertEqual(self.status.returncode, 1, describe(self.status))
        states, totals = ds.status_lines(self.status)
        expected = {ds.output_folder_of(r): "done" for r in self.runs}
        self.assertEqual(sorted(states), sorted(expected))
        for folder, state in states.items():
            if folder == ds.output_folder_of(ds.DAMAGED):
                self.assertTrue(state.startswith("failed: ") and REASON in state, state)
            else:
                self.assertEqual(state, "done")
        self.assertEqual(totals, "10 runs: 9 done, 1 failed, 0 running, 0 missing")

    def test_each_folder_records_what_it_was_made_from(self):
        with open(SETTINGS, "rb") as f:
            settings = hashlib.sha256(f.read()).hexdigest()
        for relative in self.runs:
            if relative == ds.DAMAGED:
                continue
            folder = os.path.join(self.out, ds.output_folder_of(relative))
            lines = [(k, v) for k, v in ds.marker_lines(folder) if k.startswith("from-")]
            expected = ds.expected_record(os.path.join(self.workspace.path("ds"), relative), relative)
            expected += [("from-sidecar", "none"), ("from-option", "--settings sha256:" + settings)]
            self.assertEqual(lines[:len(expected)], expected)
            self.assertEqual(lines[-1][0], "from-version")

    def test_a_group_level_after_the_dataset_is_moved_away_writes_the_same_files(self):
        workspace = Workspace(self.addCleanup)
        out = workspace.path("out")
        shutil.copytree(self.out, out, symlinks=True)
        before = read_text(os.path.join(out, "group.tsv"))
        os.remove(os.path.join(out, "group.tsv"))
        group = ds.qualmira(workspace.root, "bids", workspace.path("gone"), "out", "group")
        self.assertEqual(group.returncode, 1, describe(group))
        self.assertEqual(read_text(os.path.join(out, "group.tsv")), before)


@needs_command
class Resume(unittest.TestCase):
    """A second participant level redoes exactly the runs that changed, failed or were never finished."""

    def setUp(self):
        self.workspace, self.runs = fresh_dataset(self)
        first = ds.qualmira(self.workspace.root, "bids", "ds", "out", "participant")
        self.assertEqual(first.returncode, 1, describe(first))

    def folder(self, relative):
        return self.workspace.path("out", ds.output_folder_of(relative))

    def made(self):
        """{run: the inode and modification time of its results.json or failure.txt}: a run made
        again gets a new pair (the file system may hand a freed inode to the new file, but not
        with the old file's time as well)."""
        made = {}
        for relative in self.runs:
            for name in ("results.json", "failure.txt"):
                path = os.path.join(self.folder(relative), name)
                if os.path.exists(path):
                    info = os.stat(path)
                    made[relative] = (info.st_ino, info.st_mtime_ns)
        return made

    def touch(self, relative):
        path = self.workspace.path("ds", relative)
        info = os.stat(path)
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns + 1))

    def rewrite_same_size(self, relative):
        import nibabel
        import numpy
        path = self.workspace.path("ds", relative)
        info = os.stat(path)
        image = nibabel.load(path)
        values = numpy.asarray(image.dataobj)
        values[0, 0, 0, 0] += 1
        nibabel.save(nibabel.Nifti1Image(values, image.affine), path)
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns))

    def write_masks(self, runs, value=1):
        """Brain masks for `runs` on their grid, in masks/ as a derivatives folder holds them."""
        import nibabel
        import numpy
        for relative in runs:
            name = os.path.basename(relative).replace("_bold.nii.gz", "_desc-brain_mask.nii.gz")
            path = self.workspace.path("masks", os.path.dirname(relative), name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            mask = numpy.ones(ds.SHAPE[:3], dtype=numpy.uint8)
            mask[0, 0, 0] = value
            nibabel.save(nibabel.Nifti1Image(mask, numpy.diag([3.0, 3.0, 3.0, 1.0])), path)

    def unfinish(self, relative):
        # What a writer killed mid-run leaves: the marker and some files, no results.json.
        folder = self.folder(relative)
        os.remove(os.path.join(folder, "results.json"))

    def test_only_failed_changed_and_unfinished_runs_are_redone(self):
        good = [r for r in self.runs if r != ds.DAMAGED]
        cases = [
            ("nothing changed", lambda: None, [], []),
            ("a newer modification time", lambda: self.touch(good[0]), [good[0]], []),
            ("unfinished", lambda: self.unfinish(good[1]), [good[1]], []),
            ("other options", None, good, ["--drop-volumes", "2"]),
            ("every run again", None, good, ["--drop-volumes", "2", "--rerun"]),
            ("a folder of brain masks", lambda: self.write_masks(good), good, ["--drop-volumes", "2", "--masks-from",
                                                                              "masks"]),
            ("one brain mask changed", lambda: self.write_masks(good[3:4], value=0), [good[3]],
             ["--drop-volumes", "2", "--masks-from", "masks"]),
        ]
        for label, change, redone, options in cases:
            with self.subTest(label):
                before = self.made()
                if change is not None:
                    change()
                again = ds.qualmira(self.workspace.root, "bids", "ds", "out", "participant", *options)
                self.assertEqual(again.returncode, 1, describe(again))
                after = self.made()
                changed = sorted(r for r in self.runs if before.get(r) != after.get(r))
                # The damaged run failed before, so it is always tried again.
                self.assertEqual(changed, sorted(redone + [ds.DAMAGED]), again.stdout)
                current = 0 if "--rerun" in options else len(self.runs) - 1 - len(redone)
                self.assertIn("%d of 10 runs are up to date" % current, again.stdout)

    def test_a_compressed_file_rewritten_to_the_same_size_and_time_is_told_by_its_trailer(self):
        relative = [r for r in self.runs if r != ds.DAMAGED][2]
        self.rewrite_same_size(relative)
        listed = ds.qualmira(self.workspace.root, "bids", "ds", "out", "participant", "--list")
        self.assertEqual(listed.returncode, 0, describe(listed))
        line = [l for l in listed.stdout.splitlines() if l.startswith(relative + " ")]
        self.assertEqual(len(line), 1, listed.stdout)
        # The same size is not guaranteed for a recompressed file: either the size or the data tell it.
        self.assertRegex(line[0], r"to run \(changed: the input's (size|compressed data)\)$")

    def test_a_file_of_the_users_in_a_run_folder_fails_that_run_alone(self):
        relative = self.runs[0]
        with open(os.path.join(self.folder(relative), "notes.txt"), "w") as f:
            f.write("mine")
        self.touch(relative)
        again = ds.qualmira(self.workspace.root, "bids", "ds", "out", "participant")
        self.assertEqual(again.returncode, 1, describe(again))
        self.assertEqual(read_text(os.path.join(self.folder(relative), "notes.txt")), "mine")
        states, totals = ds.status_lines(ds.qualmira(self.workspace.root, "status", "out"))
        self.assertRegex(states[ds.output_folder_of(relative)], r"^failed: .*holds files that are not the output "
                                                                 r"of an earlier run \(notes\.txt\)")
        self.assertEqual(totals, "10 runs: 8 done, 2 failed, 0 running, 0 missing")
        self.assertIn("notes.txt", ds.group_rows(self.workspace.path("out"))[ds.output_folder_of(relative)]["result"])


@needs_command
class KilledChild(unittest.TestCase):
    def test_a_run_whose_process_is_killed_mid_write_fails_with_the_signal_and_its_folder_comes_back_whole(self):
        import numpy
        workspace, runs = fresh_dataset(self)
        relative = runs[0]
        # Seconds of writing: time to find the run's own process at it.
        values = numpy.rint(numpy.random.default_rng(3).normal(1000, 20, size=(96, 96, 32, 120))).astype(numpy.int16)
        command_support.save_nifti(workspace.path("ds", relative), values)
        writer = subprocess.Popen([COMMAND, "bids", "ds", "out", "participant", "--jobs", "2", "--mean-sd"],
                                  cwd=workspace.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8",
                                  start_new_session=True)
        self.addCleanup(lambda: writer.poll() is not None or os.killpg(writer.pid, 9))
        folder = workspace.path("out", ds.output_folder_of(relative))
        self.assertTrue(command_support.wait_for_unfinished_folder(folder, writer), "the run ended first")
        # The child writing that folder holds its marker open.
        children = [int(p) for p in os.listdir("/proc") if p.isdigit() and parent_of(int(p)) == writer.pid]
        runner = [c for c in children if any(target.startswith(folder + "/") for target in open_files(c))]
        self.assertEqual(len(runner), 1, children)
        os.kill(runner[0], 9)
        _, stderr = writer.communicate(timeout=300)
        self.assertEqual(writer.returncode, 1, stderr)
        self.assertIn("its run ended by signal 9", read_text(os.path.join(folder, "failure.txt")))
        self.assertTrue(ds.finished(folder))
        states, totals = ds.status_lines(ds.qualmira(workspace.root, "status", "out"))
        self.assertEqual(states[ds.output_folder_of(relative)], "failed: its run ended by signal 9")
        self.assertEqual(totals, "10 runs: 8 done, 2 failed, 0 running, 0 missing")


def open_files(pid):
    targets = []
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                targets.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
            except OSError:
                pass
    except OSError:
        pass
    return targets


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return int(text[text.rindex(")") + 2:].split()[1])


@needs_command
class Shards(unittest.TestCase):
    def test_a_run_belongs_to_the_shard_its_paths_checksum_names(self):
        workspace, runs = fresh_dataset(self)
        for count in (1, 2, 3, 7):
            with self.subTest(count=count):
                listed = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--list")
                for index in range(1, count + 1):
                    listed = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--list",
                                         "--shard", "%d/%d" % (index, count))
                    self.assertEqual(listed.returncode, 0, describe(listed))
                    expected = [r for r in runs if 1 + zlib.crc32(r.encode()) % count == index]
                    shown = [l.split("  ")[0] for l in listed.stdout.splitlines()[:-1]]
                    self.assertEqual(shown, expected)
                    for line in listed.stdout.splitlines()[:-1]:
                        self.assertIn("  shard %d/%d  to run (new)" % (index, count), line)

    def test_every_shard_run_makes_each_run_once_and_no_group_files(self):
        workspace, runs = fresh_dataset(self)
        for index in (1, 2, 3):
            done = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--shard", "%d/3" % index)
            self.assertIn(done.returncode, (0, 1), describe(done))
            self.assertFalse(os.path.exists(workspace.path("out", "group.tsv")))
        for relative in runs:
            self.assertTrue(ds.finished(workspace.path("out", ds.output_folder_of(relative))), relative)
        group = ds.qualmira(workspace.root, "bids", "ds", "out", "group")
        self.assertEqual(group.returncode, 1, describe(group))
        self.assertEqual(len(ds.group_rows(workspace.path("out"))), len(runs))


@needs_command
class Choosing(unittest.TestCase):
    def test_labels_choose_runs_and_take_several_values_up_to_the_next_option(self):
        workspace, runs = fresh_dataset(self)
        cases = [
            (["--participant-label", "01", "03"], lambda r: r.startswith(("sub-01/", "sub-03/"))),
            (["--participant-label", "sub-02", "--session-label", "2"], lambda r: r.startswith("sub-02/ses-2/")),
            (["--session-label", "1", "--participant-label", "01"], lambda r: r.startswith("sub-01/ses-1/")),
            (["--task-label", "rest"], lambda r: True),
            (["--participant-label", "01", "--participant-label", "02"], lambda r: not r.startswith("sub-03/")),
        ]
        for options, wanted in cases:
            with self.subTest(options=options):
                listed = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", *options, "--list")
                self.assertEqual(listed.returncode, 0, describe(listed))
                shown = [l.split("  ")[0] for l in listed.stdout.splitlines()[:-1]]
                self.assertEqual(shown, [r for r in runs if wanted(r)])

    def test_errors_that_stop_everything_exit_2_with_one_line_and_write_nothing(self):
        workspace, _ = fresh_dataset(self)
        os.makedirs(workspace.path("empty"))
        cases = [
            (["bids", "missing", "out", "participant"], "qualmira bids: cannot run on missing: it is not a folder"),
            (["bids", "empty", "out", "participant"], "qualmira bids: cannot run on empty: it holds no"),
            (["bids", "ds", "out"], "qualmira bids: takes BIDS_DIR, OUTPUT_DIR and participant or group"),
            (["bids", "ds", "out", "everyone"], "qualmira bids: takes BIDS_DIR, OUTPUT_DIR and participant or group"),
            (["bids", "ds", "out", "participant", "--shard", "4/3"],
             "qualmira bids: --shard takes K/N with 1 <= K <= N, not '4/3'"),
            (["bids", "ds", "out", "participant", "--shard", "1/0"],
             "qualmira bids: --shard takes K/N with 1 <= K <= N, not '1/0'"),
            (["bids", "ds", "out", "participant", "--sbatch", "--time=5"], "qualmira bids: --sbatch is for --slurm"),
            (["bids", "ds", "out", "participant", "--participant-label", "09"],
             "qualmira bids: no run of ds matches --participant-label 09"),
            (["bids", "ds", "out", "participant", "--out", "x"], "qualmira bids: unknown option '--out'"),
            (["bids", "ds", "out", "participant", "--slurm", "--shard", "1/2"],
             "qualmira bids: --shard and --slurm do not go together"),
            (["status", "missing"], "qualmira status: missing is not a folder"),
            (["status", "ds"], "qualmira status: ds holds no runs of qualmira bids"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                completed = ds.qualmira(workspace.root, *args)
                self.assertEqual(completed.returncode, 2, describe(completed))
                self.assertTrue(completed.stderr.startswith(line), completed.stderr)
                self.assertEqual(len(completed.stderr.splitlines()), 1, completed.stderr)
                self.assertFalse(os.path.exists(workspace.path("out")))

    def test_slurm_without_slurm_on_the_machine_refuses_in_one_line(self):
        workspace, _ = fresh_dataset(self)
        completed = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--slurm",
                                env={"PATH": workspace.path("no-programs")})
        self.assertEqual(completed.returncode, 2, describe(completed))
        self.assertEqual(completed.stderr,
                         "qualmira bids: --slurm needs Slurm's sbatch, which is not on this machine's PATH\n")
        self.assertFalse(os.path.exists(workspace.path("out", "sub-01")))


def process_start_time(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()[19]


def boot_id():
    with open("/proc/sys/kernel/random/boot_id") as f:
        return f.read().strip()


LEASE_SINCE = 1798850000


def write_lease(path, pid, start, host=None, boot=None, job="", age=0):
    """A lease as a writer leaves it; `age` seconds since its last heartbeat."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("host: %s\nboot: %s\npid: %d\nstart: %s\nsince: %d\njob: %s\nnode: \nend\n"
                % (host or socket.gethostname(), boot or boot_id(), pid, start, LEASE_SINCE, job))
    if age:
        now = time.time()
        os.utime(path, (now - age, now - age))


@needs_command
class Leases(unittest.TestCase):
    def lease_of(self, workspace, relative):
        name = ds.output_folder_of(relative).replace("%", "%25").replace("/", "%2F")
        return workspace.path("out", ".qualmira-leases", name)

    def test_a_live_writers_run_is_left_to_it_and_shown_as_running(self):
        workspace, runs = fresh_dataset(self)
        lease = self.lease_of(workspace, runs[0])
        write_lease(lease, os.getpid(), process_start_time(os.getpid()), age=9 * 60)
        done = ds.qualmira(workspace.root, "bids", "ds", "out", "participant")
        self.assertEqual(done.returncode, 1, describe(done))
        self.assertIn("being written by another writer, on %s, process %d" % (socket.gethostname(), os.getpid()),
                      done.stderr)
        self.assertFalse(os.path.exists(workspace.path("out", ds.output_folder_of(runs[0]))))
        states, totals = ds.status_lines(ds.qualmira(workspace.root, "status", "out"))
        self.assertEqual(states[ds.output_folder_of(runs[0])],
                         "running: on %s, process %d, since %s" % (socket.gethostname(), os.getpid(),
                                                                   time.strftime("%Y-%m-%d %H:%M:%S UTC",
                                                                                 time.gmtime(LEASE_SINCE))))
        self.assertEqual(totals, "10 runs: 8 done, 1 failed, 1 running, 0 missing")
        self.assertTrue(os.path.exists(lease))

    def test_a_lease_left_by_a_writer_that_is_gone_is_taken_over_and_said_so(self):
        workspace, runs = fresh_dataset(self)
        gone = subprocess.Popen(["true"])
        gone.wait()
        here, me, start = socket.gethostname(), os.getpid(), process_start_time(os.getpid())
        cases = [
            ("its process ended", dict(pid=gone.pid, start="1"),
             "%s, process %d: its process %d no longer runs on %s" % (here, gone.pid, gone.pid, here)),
            ("another process now has its id", dict(pid=me, start="1"),
             "%s, process %d: its process %d no longer runs on %s" % (here, me, me, here)),
            ("its host restarted", dict(pid=me, start=start, boot="another-boot"),
             "%s, process %d: %s has restarted since" % (here, me, here)),
            ("its heartbeat is old", dict(pid=me, start=start, host="elsewhere", age=11 * 60 + 5),
             "elsewhere, process %d: its heartbeat is 11 minutes old" % me),
        ]
        for label, lease_fields, said in cases:
            with self.subTest(label):
                lease = self.lease_of(workspace, runs[0])
                write_lease(lease, **lease_fields)
                done = ds.qualmira(workspace.root, "bids", "ds", "out", "participant", "--rerun",
                                   "--participant-label", "01", "--session-label", "1")
                self.assertEqual(done.returncode, 0, describe(done))
                self.assertIn("took over the lease of " + said, done.stderr)
                self.assertTrue(ds.finished(workspace.path("out", ds.output_folder_of(runs[0]))))
                self.assertFalse(os.path.exists(lease))

    def test_two_writers_at_once_on_the_same_or_other_shards_leave_every_run_whole(self):
        for label, shards in (("the same shard", ("1/1", "1/1")), ("other shards", ("1/2", "2/2"))):
            with self.subTest(label):
                workspace, runs = fresh_dataset(self)
                writers = [subprocess.Popen([COMMAND, "bids", "ds", "out", "participant", "--jobs", "2", "--shard",
                                             shard], cwd=workspace.root, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE) for shard in shards]
                for writer in writers:
                    writer.communicate(timeout=300)
                    self.assertIn(writer.returncode, (0, 1))
                for relative in runs:
                    folder = workspace.path("out", ds.output_folder_of(relative))
                    self.assertTrue(ds.finished(folder), relative)
                    self.assertFalse(os.path.exists(self.lease_of(workspace, relative)))
                states, totals = ds.status_lines(ds.qualmira(workspace.root, "status", "out"))
                self.assertEqual(totals, "10 runs: 9 done, 1 failed, 0 running, 0 missing")


@needs_command
class RunOfSeveralInputs(unittest.TestCase):
    """The exit statuses and group files of `qualmira run` over several inputs."""

    def test_when_every_input_fails_the_group_files_say_so_and_the_terminal_names_them(self):
        workspace, runs = fresh_dataset(self)
        damaged = workspace.path("ds", ds.DAMAGED)
        other = workspace.path("other_bold.nii.gz")
        shutil.copy(damaged, other)
        good = workspace.path("ds", runs[0])
        cases = [("a fresh folder", [damaged, other], "o1"),
                 ("after an earlier run that completed", [good, other], "o2")]
        earlier = ds.qualmira(workspace.root, "run", "--out", "o2", good, damaged)
        self.assertEqual(earlier.returncode, 1, describe(earlier))
        shutil.copy(damaged, good + ".broken")
        for label, inputs, out in cases:
            with self.subTest(label):
                if out == "o2":
                    os.replace(good + ".broken", good)
                done = ds.qualmira(workspace.root, "run", "--out", out, *inputs)
                self.assertEqual(done.returncode, 1, describe(done))
                table = read_text(workspace.path(out, "group.tsv")).splitlines()
                self.assertEqual(len(table), 3)
                for row in table[1:]:
                    self.assertIn("\terror: ", row)
                index = read_text(workspace.path(out, "index.html"))
                self.assertNotIn(">completed<", index)
                self.assertIn("(the table above also in %s/group.tsv)" % out, done.stdout)
                self.assertIn("Their index: %s/index.html" % out, done.stdout)


if __name__ == "__main__":
    import harness
    harness.main()
