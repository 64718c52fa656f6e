"""The Linux release as a user without root gets it: unpacked anywhere, every ELF file's libraries
inside it or in the system base it allows, the system it says it needs, the notices of what it carries,
and runs in a minimal Debian tree without any of the build's packages, as an unprivileged user, whose
outputs are byte for byte the build tree's.

Run by ctest on the native build (QUALMIRA_LINUX_PACKAGE names the archive).
"""

import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import numpy

import minimal_tree
from command_support import COMMAND, save_nifti
from release_support import assert_same_outputs, make_dataset

ARCHIVE = os.environ.get("QUALMIRA_LINUX_PACKAGE", "")
TOP = os.path.basename(ARCHIVE)[:-len(".tar.gz")]
# What the build links that the tree must not have, so that a run there proves the archive whole.
BUILD_LIBRARIES = ["libnifti2.so.2", "libznz.so.3", "libisal.so.2", "libcairo.so.2", "libpng16.so.16"]


def setUpModule():
    global WORK, UNPACKED, CACHE_FREE_TREES
    WORK = minimal_tree.work_folder()
    unittest.addModuleCleanup(shutil.rmtree, WORK, True)
    # Trees made for one run only, outside the work folder that the trees mount.
    CACHE_FREE_TREES = tempfile.mkdtemp(prefix="qualmira-trees-", dir=minimal_tree.CACHE)
    os.chmod(CACHE_FREE_TREES, 0o755)
    unittest.addModuleCleanup(shutil.rmtree, CACHE_FREE_TREES, True)
    with tarfile.open(ARCHIVE) as archive:
        archive.extractall(WORK)
    UNPACKED = os.path.join(WORK, TOP)
    minimal_tree.give_to_nobody(WORK)


def elf_files():
    found = []
    for root, _, files in os.walk(UNPACKED):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    found.append(path)
    return sorted(found)


def highest(versions):
    return max(versions, key=lambda v: tuple(int(p) for p in v.split(".")), default=None)


class Archive(unittest.TestCase):
    def test_unpacks_into_one_folder_named_after_it(self):
        with tarfile.open(ARCHIVE) as archive:
            tops = {name.split("/")[0] for name in archive.getnames()}
        self.assertEqual({TOP}, tops)
        self.assertRegex(TOP, r"^Qualmira-\d+\.\d+(-\w+)?-linux-x86_64$")

    def test_holds_the_command_host_library_plugin_and_notices(self):
        for relative in ["bin/qualmira", "lib/qualmira/Sulcora", "lib/qualmira/Qualmira.so", "README", "LICENSE",
                         "NOTICE", "Containerfile"]:
            with self.subTest(relative):
                self.assertTrue(os.path.isfile(os.path.join(UNPACKED, relative)))
        self.assertTrue(os.access(os.path.join(UNPACKED, "bin/qualmira"), os.X_OK))

    def test_every_elf_file_resolves_inside_it_or_to_the_system_base(self):
        files = elf_files()
        self.assertGreater(len(files), 3)
        for path in files:
            with self.subTest(os.path.relpath(path, UNPACKED)):
                out = subprocess.run(["ldd", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True).stdout
                self.assertNotIn("not found", out)
                for line in out.splitlines():
                    line = line.strip()
                    name = line.split()[0]
                    if name.startswith("linux-vdso") or line.startswith("statically linked"):
                        continue
                    target = line.split(" => ")[1].split(" (")[0] if " => " in line else name
                    if os.path.realpath(target).startswith(os.path.realpath(UNPACKED) + "/"):
                        continue
                    self.assertIn(os.path.basename(target), minimal_tree.SYSTEM_BASE, line)

    def test_the_readme_names_the_newest_system_versions_any_file_needs(self):
        glibc, glibcxx = set(), set()
        for path in elf_files():
            symbols = subprocess.run(["objdump", "-T", path], stdout=subprocess.PIPE, text=True, check=True).stdout
            glibc.update(re.findall(r"\bGLIBC_([0-9.]+)", symbols))
            glibcxx.update(re.findall(r"\bGLIBCXX_([0-9.]+)", symbols))
        with open(os.path.join(UNPACKED, "README")) as f:
            readme = f.read()
        self.assertIn("glibc %s or later" % highest(glibc), readme)
        self.assertIn("GLIBCXX_%s" % highest(glibcxx), re.sub(r"\s+", " ", readme))
        self.assertIn("tar xzf %s.tar.gz" % TOP, readme)

    def test_the_notice_names_every_carried_library_and_each_has_its_terms(self):
        with open(os.path.join(UNPACKED, "NOTICE")) as f:
            notice = f.read()
        licences = os.listdir(os.path.join(UNPACKED, "licences"))
        carried = [n for n in os.listdir(os.path.join(UNPACKED, "lib/qualmira")) if n.startswith("lib")]
        self.assertTrue(carried)
        for name in carried:
            with self.subTest(name):
                stem = re.sub(r"\.so(\.\d+)*$", "", name)
                self.assertIn(stem, notice)
        for name in licences:
            with self.subTest(name):
                self.assertIn(name, notice)
                with open(os.path.join(UNPACKED, "licences", name), errors="replace") as f:
                    self.assertRegex(f.read(), r"(?i)copyright|licen[cs]e")
        self.assertGreaterEqual(len(licences), len({re.sub(r"\.so.*", "", n) for n in carried}) - 1)


class WhatItReads(unittest.TestCase):
    def test_nothing_outside_the_archive_but_its_input_its_out_folder_and_the_c_library(self):
        """Every path a run on a file names in a file call (strace), from an empty environment."""
        rng = numpy.random.default_rng(3)
        path = os.path.join(WORK, "reads", "run_bold.nii.gz")
        os.makedirs(os.path.dirname(path))
        save_nifti(path, (800 + 20 * rng.standard_normal((8, 8, 3, 16))).round().astype(numpy.int16))
        trace = os.path.join(WORK, "reads.trace")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file", "-o", trace,
                               os.path.join(UNPACKED, "bin/qualmira"), "run", "--out", os.path.join(WORK, "reads-out"),
                               path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=WORK,
                              env=minimal_tree.PLAIN_ENV, timeout=600)
        self.assertEqual(0, done.returncode, done.stderr.decode(errors="replace"))
        with open(trace) as f:
            named = set(re.findall(r'"((?:[^"\\]|\\.)*)"', f.read()))
        self.assertIn(path, named)
        outside = []
        for name in sorted(named):
            full = os.path.normpath(os.path.join(WORK, name))
            if full.startswith(WORK + "/") or (WORK + "/").startswith(full.rstrip("/") + "/"):
                continue  # inside the work folder, or a folder of its path being resolved
            # The loader's files, and the kernel's own (the program's path, the processors, a process's
            # start or the boot's identity), which no installation provides.
            if full in ("/etc/ld.so.cache", "/etc/ld.so.preload"):
                continue
            if full.startswith("/proc/") or full.startswith("/sys/"):
                continue
            system_folder = re.match(r"^(/usr)?/lib(64|/x86_64-linux-gnu)?/[^/]+$", full)
            if system_folder and os.path.basename(full) in minimal_tree.SYSTEM_BASE:
                continue
            outside.append(full)
        self.assertEqual([], outside)


class MinimalTree(unittest.TestCase):
    """The unpacked archive in the cached minimal tree, as the unprivileged user, with no environment."""

    @classmethod
    def setUpClass(cls):
        cls.tree = minimal_tree.ensure_tree()

    def test_the_tree_lacks_the_build_s_libraries(self):
        self.assertEqual([], minimal_tree.tree_has_package_files(self.tree, BUILD_LIBRARIES))

    def compare_with_build(self, name, args, tree=None):
        """Runs `args` with the build tree's command and with the archive's in the tree, into the same
        --out path from the same folder (the tree starts in /); the two output folders must hold the same
        files with the same bytes."""
        out = os.path.join(WORK, name)
        built = subprocess.run([COMMAND, "run", "--out", out] + args, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd="/", timeout=600)
        self.assertEqual(0, built.returncode, built.stderr.decode(errors="replace"))
        expected = out + ".build"
        os.rename(out, expected)
        packed = minimal_tree.run_in_tree(WORK, [os.path.join(UNPACKED, "bin/qualmira"), "run", "--out", out] + args,
                                          tree=tree)
        self.assertEqual(0, packed.returncode, packed.stderr.decode(errors="replace"))
        self.assertEqual(built.stdout, packed.stdout)
        assert_same_outputs(self, expected, out)

    def test_the_phantom_gives_the_build_tree_s_outputs(self):
        self.compare_with_build("phantom-out", ["--phantom", "24x20x6x40", "--mean-sd"])

    def test_a_tree_of_only_the_system_base_is_enough(self):
        """The loader, libc, libm, libstdc++ and libgcc_s of this machine (and setpriv to enter it)."""
        tree = os.path.join(CACHE_FREE_TREES, "bare")
        minimal_tree.bare_tree(tree)
        libraries = sorted(n for r, _, fs in os.walk(tree) for n in fs if ".so" in n)
        for name in minimal_tree.SYSTEM_BASE:
            self.assertIn(name, libraries)
        self.assertEqual([], minimal_tree.tree_has_package_files(tree, BUILD_LIBRARIES + ["libz.so.1"]))
        self.compare_with_build("bare-out", ["--phantom", "20x18x5x30"], tree=tree)

    def test_a_nifti_file_gives_the_build_tree_s_outputs(self):
        rng = numpy.random.default_rng(7)
        values = (1000 + 30 * rng.standard_normal((12, 10, 5, 30))).round().astype(numpy.int16)
        values[3, 4, 2, 17] += 600
        path = os.path.join(WORK, "sub-01_task-rest_bold.nii.gz")
        save_nifti(path, values)
        os.chown(path, minimal_tree.NOBODY, minimal_tree.NOBODY)
        self.compare_with_build("file-out", [path])

    def test_a_dataset_gives_the_build_tree_s_participant_and_group_outputs(self):
        dataset = os.path.join(WORK, "dataset")
        make_dataset(dataset)
        minimal_tree.give_to_nobody(dataset)
        out = os.path.join(WORK, "bids-out")
        for level in ["participant", "group"]:
            built = subprocess.run([COMMAND, "bids", dataset, out, level], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd="/", timeout=600)
            self.assertEqual(0, built.returncode, built.stderr.decode(errors="replace"))
        os.rename(out, out + ".build")
        for level in ["participant", "group"]:
            packed = minimal_tree.run_in_tree(WORK, [os.path.join(UNPACKED, "bin/qualmira"), "bids", dataset, out, level])
            self.assertEqual(0, packed.returncode, packed.stderr.decode(errors="replace"))
        self.assertTrue(os.path.isfile(os.path.join(out, "group.tsv")))
        assert_same_outputs(self, out + ".build", out)


if __name__ == "__main__":
    unittest.main()
