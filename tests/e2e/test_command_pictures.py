"""quicklook.png of `qualmira run` on a file with a slice-wide artifact: the carpet shows it as a vertical
stripe, pixel for pixel as an independent computation of the z-scores says, and the mosaics show the
slice with the most outliers although the evenly spaced slices skip it."""

import math
import unittest

import command_support
import reference_stats
import trend_oracle
from command_support import Folder, describe, needs_command, png_pixels, run_command, save_nifti
from harness import Workspace

# 5 x 6 voxels per slice, 30 slices, 60 volumes: 900 voxels, all assessed, so every one is a row.
NX, NY, NZ, NT = 5, 6, 30, 60
ARTIFACT_Z, ARTIFACT_T = 15, 39  # slice 16 at volume 40, numbered from 1
# The middle of each of twelve equal parts of 30 slices: 15 is not among them.
EVENLY_SPACED = [(2 * i + 1) * NZ // 24 for i in range(12)]


def artifact_values():
    import numpy
    noise = numpy.random.default_rng(16).integers(-20, 21, size=(NX, NY, NZ, NT))
    values = 1000 + noise
    values[:, :, ARTIFACT_Z, ARTIFACT_T] += 300
    return values.astype(numpy.int16)


def z_scores(series):
    """The plug-in's z-scores of one series: float sums, (x - mean) / sd rounded to float; 0 without spread."""
    x = [float(v) for v in series]
    mean, sd = reference_stats.time_course_mean(x), reference_stats.time_course_std_dev(x)
    if not sd > 0.01:
        return [0.0] * len(x)
    return [reference_stats.single((v - mean) / sd) for v in x]


def detrended_scores(series, order=2):
    """The carpet's drawing of one series: its residuals after numpy's least-squares Legendre fit of
    `order`, over their sample sd, rounded to float; 0 without spread."""
    import numpy
    x = numpy.asarray(series, dtype=numpy.float64)[None, :]
    residuals = (x - trend_oracle.fit_rows(x, order))[0]
    sd = residuals.std(ddof=1)
    if not sd > 0.01:
        return [0.0] * len(residuals)
    return [reference_stats.single(r / sd) for r in residuals]


def carpet_colour(z):
    """White at 0, red towards +3, blue towards -3, as bytes rounded half up."""
    fade = 1.0 - min(1.0, abs(z) / 3.0)
    level = int(math.floor(fade * 255.0 + 0.5))
    return (255, level, level) if z >= 0 else (level, level, 255)


@needs_command
class ArtifactPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.values = artifact_values()
        save_nifti(cls.workspace.path("artifact.nii"), cls.values)
        cls.completed = run_command(cls.workspace.root, "--out", "out", "artifact.nii")
        cls.folder = Folder(cls.workspace.path("out", "artifact"))
        cls.pixels = png_pixels(cls.folder.file("quicklook.png"))

    def test_run_completes_with_every_voxel_a_row(self):
        self.assertEqual(self.completed.returncode, 0, describe(self.completed))
        carpet = self.folder.results["quicklook"]["carpet"]
        self.assertEqual(carpet["rows"], NX * NY * NZ)
        self.assertEqual(self.folder.results["summary"]["brightVoxels"], NX * NY * NZ)
        self.assertGreaterEqual(carpet["columnWidth"], 1)
        self.assertGreaterEqual(carpet["rowHeight"], 1)

    def test_the_carpet_shows_each_voxels_detrended_z_scores_and_the_artifact_as_a_stripe(self):
        carpet = self.folder.results["quicklook"]["carpet"]
        width, height = carpet["columnWidth"], carpet["rowHeight"]

        def pixel(row, volume):
            return self.pixels[carpet["top"] + row * height + height // 2][carpet["left"] + volume * width + width // 2]

        red = 0
        for z in range(NZ):
            for y in range(NY):
                for x in range(NX):
                    row = (z * NY + y) * NX + x  # rows in voxel order, grouped by slice
                    scores = detrended_scores(self.values[x, y, z, :])
                    for volume in (0, ARTIFACT_T - 1, ARTIFACT_T, NT - 1):
                        self.assertEqual(pixel(row, volume), carpet_colour(scores[volume]), (x, y, z, volume))
                    red += pixel(row, ARTIFACT_T) == (255, 0, 0)
                    if z == ARTIFACT_Z:
                        self.assertGreater(scores[ARTIFACT_T], 3.0)
        # The stripe: the artifact's slice and no other is saturated at that volume.
        self.assertEqual(red, NX * NY)

    def test_the_mosaics_show_the_slice_with_the_most_outliers(self):
        results = self.folder.results
        self.assertNotIn(ARTIFACT_Z, EVENLY_SPACED)
        self.assertIn(ARTIFACT_Z, results["quicklook"]["slices"])
        self.assertEqual(len(results["quicklook"]["slices"]), 12)
        self.assertEqual(results["outlierSlices"], [ARTIFACT_Z])
        # Outliers per slice add up to the plug-in's per-volume counts, all at the artifact's volume.
        _, rows = self.folder.csv("artifact")
        self.assertEqual(sum(results["sliceOutliers"]), sum(r[1] for r in rows))
        self.assertEqual(results["sliceOutliers"][ARTIFACT_Z], NX * NY)
        # A jump in one volume only: each outlier is also a spike.
        self.assertEqual(rows[ARTIFACT_T], (ARTIFACT_T + 1, NX * NY, NX * NY))


@needs_command
class DriftingPicture(unittest.TestCase):
    def test_a_drift_does_not_hide_the_artifact_in_the_carpet(self):
        import numpy
        workspace = Workspace(self.addCleanup)
        values = artifact_values().astype(numpy.int32) + 10 * numpy.arange(NT)[None, None, None, :]
        save_nifti(workspace.path("drift.nii"), values.astype(numpy.int16))
        ran = run_command(workspace.root, "--out", "out", "drift.nii")
        self.assertEqual(ran.returncode, 0, describe(ran))
        folder = Folder(workspace.path("out", "drift"))
        pixels = png_pixels(folder.file("quicklook.png"))
        carpet = folder.results["quicklook"]["carpet"]
        width, height = carpet["columnWidth"], carpet["rowHeight"]
        for y in range(NY):
            for x in range(NX):
                row = (ARTIFACT_Z * NY + y) * NX + x
                # The plug-in's z-score of the artifact stays under the scale's end: the drift takes the sd.
                self.assertLess(z_scores(values[x, y, ARTIFACT_Z, :])[ARTIFACT_T], 3.0)
                self.assertGreater(detrended_scores(values[x, y, ARTIFACT_Z, :])[ARTIFACT_T], 3.0)
                cell = pixels[carpet["top"] + row * height + height // 2][carpet["left"] + ARTIFACT_T * width + width // 2]
                self.assertEqual(cell, (255, 0, 0), (x, y))


@needs_command
class PhantomPicture(unittest.TestCase):
    def test_the_phantoms_spike_slices_and_carpet_rows_are_in_the_picture(self):
        workspace = Workspace(self.addCleanup)
        run = run_command(workspace.root, "--phantom", "32x32x40x30", "--out", "out")
        self.assertEqual(run.returncode, 0, describe(run))
        results = Folder(workspace.path("out", "phantom")).results
        for spike in results["phantomSpikes"]:
            self.assertIn(spike["z"], results["quicklook"]["slices"])
        for z in results["outlierSlices"]:
            self.assertIn(z, results["quicklook"]["slices"])
        # More assessed voxels than rows: at most a thousand of them, evenly spaced.
        self.assertGreater(results["summary"]["brightVoxels"], 1000)
        self.assertEqual(results["quicklook"]["carpet"]["rows"], 1000)


if __name__ == "__main__":
    command_support.main()
