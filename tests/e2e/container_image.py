"""The container image made from the unpacked Linux release with its Containerfile, on the minimal tree
imported into podman as its base: built and run with podman (vfs storage, runc, cgroupfs, no network,
explicit ulimits) as an unprivileged user, its entry point runs a dataset's participant and group levels
as a BIDS App, with the build tree's outputs byte for byte.

Run by ctest on the native build (QUALMIRA_LINUX_PACKAGE names the archive).
"""

import os
import shutil
import subprocess
import tarfile
import unittest

import minimal_tree
from command_support import COMMAND
from release_support import assert_same_outputs, listing, make_dataset

ARCHIVE = os.environ.get("QUALMIRA_LINUX_PACKAGE", "")
TOP = os.path.basename(ARCHIVE)[:-len(".tar.gz")]
IMAGE = "localhost/qualmira-test:%d" % os.getpid()
USER = "%d:%d" % (minimal_tree.NOBODY, minimal_tree.NOBODY)


def setUpModule():
    global WORK, DATASET
    WORK = minimal_tree.work_folder()
    unittest.addModuleCleanup(shutil.rmtree, WORK, True)
    with tarfile.open(ARCHIVE) as archive:
        archive.extractall(WORK)
    base = minimal_tree.ensure_base_image()
    minimal_tree.podman("build", "--network", "none", "--pull=never", "--build-arg", "BASE=" + base, "-t", IMAGE,
                        os.path.join(WORK, TOP))
    unittest.addModuleCleanup(minimal_tree.podman, "rmi", "--force", IMAGE, check=False)
    DATASET = os.path.join(WORK, "dataset")
    make_dataset(DATASET)
    minimal_tree.give_to_nobody(WORK)


class ContainerImage(unittest.TestCase):
    def run_image(self, *args, entrypoint=None):
        mounts = ["-v", "%s:%s" % (WORK, WORK)]
        extra = ["--entrypoint", entrypoint] if entrypoint else []
        return minimal_tree.podman("run", "--rm", *minimal_tree.PODMAN_RUN, "--user", USER, *mounts, *extra, IMAGE,
                                   *args, check=False)

    def test_the_entry_point_runs_a_dataset_as_a_bids_app(self):
        out = os.path.join(WORK, "bids-out")
        for level in ["participant", "group"]:
            built = subprocess.run([COMMAND, "bids", DATASET, out, level], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd="/", timeout=600)
            self.assertEqual(0, built.returncode, built.stderr.decode(errors="replace"))
        os.rename(out, out + ".build")
        for level in ["participant", "group"]:
            packed = self.run_image(DATASET, out, level)
            self.assertEqual(0, packed.returncode, packed.stderr.decode(errors="replace"))
        self.assertTrue(os.path.isfile(os.path.join(out, "group.tsv")))
        self.assertEqual(3, sum(1 for p in listing(out) if p.endswith("quicklook.png")))
        assert_same_outputs(self, out + ".build", out)

    def test_the_command_in_the_image_runs_a_file_like_the_build_tree(self):
        path = os.path.join(DATASET, "sub-01/func/sub-01_task-rest_bold.nii.gz")
        out = os.path.join(WORK, "file-out")
        built = subprocess.run([COMMAND, "run", "--out", out, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               cwd="/", timeout=600)
        self.assertEqual(0, built.returncode, built.stderr.decode(errors="replace"))
        os.rename(out, out + ".build")
        packed = self.run_image("run", "--out", out, path, entrypoint="/opt/qualmira/bin/qualmira")
        self.assertEqual(0, packed.returncode, packed.stderr.decode(errors="replace"))
        self.assertEqual(built.stdout, packed.stdout)
        assert_same_outputs(self, out + ".build", out)

    def test_the_image_carries_the_licences(self):
        shown = self.run_image("/opt/qualmira/NOTICE", entrypoint="/bin/cat")
        self.assertEqual(0, shown.returncode)
        with open(os.path.join(WORK, TOP, "NOTICE"), "rb") as f:
            self.assertEqual(f.read(), shown.stdout)


if __name__ == "__main__":
    unittest.main()
