"""What `qualmira run` tells of the files it writes: the terminal names every file of the folder with what
it holds, the maps are named after what they hold (and say so in their header's descrip), and maps.json
keeps each map's index in the host."""

import os
import re
import subprocess
import unittest

import command_support
from command_support import Folder, describe, needs_command, read_text, run_command
from harness import Workspace


@needs_command
class OutputFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        with open(cls.workspace.path("all.ini"), "w") as f:
            f.write("CREATE_LAGGED_AUTOCORR_MAP = yes\n")
        cls.ran = run_command(cls.workspace.root, "--out", "o", "--phantom", "12x10x6x40", "--mean-sd",
                              "--censor-above", "0.01", "--settings", "all.ini")
        cls.folder = Folder(cls.workspace.path("o", "phantom"))

    def test_the_run_completes(self):
        self.assertEqual(self.ran.returncode, 0, describe(self.ran))

    def test_the_maps_are_named_after_what_they_hold_with_their_host_index(self):
        import nibabel
        maps = [(m["index"], m["name"], m["values"]) for m in self.folder.maps["maps"]]
        self.assertEqual(maps, [(0, "TSNR of phantom.vtc", "maps/tsnr.nii.gz"),
                                (1, "Outliers (max stddev) of phantom.vtc", "maps/outliers_max_z.nii.gz"),
                                (2, "1+2 Lagged AutoCorrelation of phantom.vtc", "maps/autocorrelation.nii.gz")])
        for _, name, relative in maps:
            with self.subTest(relative):
                descrip = nibabel.load(self.folder.file(relative)).header["descrip"].tobytes().rstrip(b"\0")
                self.assertEqual(descrip.decode(), name)
        self.assertEqual(nibabel.load(self.folder.file("temporal_mean.nii.gz")).header["descrip"].tobytes()
                         .rstrip(b"\0"), b"temporal mean")

    def test_the_terminal_names_every_file_the_run_wrote_with_what_it_holds(self):
        lines = self.ran.stdout.splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith("Outputs in "))
        listed = {}
        for line in lines[start + 1:]:
            match = re.fullmatch(r"  (\S+)\s+(\S.*)", line)
            if not match:
                break
            listed[match.group(1)] = match.group(2)
        on_disk = set()
        for top, folders, files in os.walk(self.folder.path):
            for name in files:
                relative = os.path.relpath(os.path.join(top, name), self.folder.path)
                if not os.path.basename(relative).startswith("."):
                    on_disk.add(relative)
        self.assertEqual(set(listed) - {"plugins/"}, on_disk)
        self.assertEqual(listed["report.html"],
                         "the run on one page: the picture, the summary, the volumes and these files")
        self.assertEqual(listed["maps/autocorrelation.nii.gz"], "map: 1+2 Lagged AutoCorrelation of phantom.vtc")
        self.assertEqual(listed["phantom_volumes.json"], "what each column of phantom_volumes.tsv holds")
        self.assertTrue(all(listed.values()), listed)

    def test_the_report_links_the_maps_by_their_names(self):
        report = read_text(self.folder.file("report.html"))
        self.assertIn('href="maps/tsnr.nii.gz"', report)
        self.assertIn("map: TSNR of phantom.vtc", report)


@needs_command
class Version(unittest.TestCase):
    def test_the_command_prints_the_projects_version(self):
        import harness
        with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(Qualmira VERSION ([0-9.]+)", f.read()).group(1)
        completed = subprocess.run([command_support.COMMAND, "--version"], capture_output=True, encoding="utf-8")
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                         (0, "qualmira %s beta\n" % version, ""))


if __name__ == "__main__":
    command_support.main()
