"""Input files as the host reads them: every layout people have, checked value for value against nibabel;
rounding; hostile inputs refused at once with one line; a data offset before the header's end read
where the format puts the values, by both builds alike."""

import os
import struct
import subprocess
import unittest

import harness
import plain_input
import reference_stats
import run_support
from harness import Workspace

NATIVE_BUILD_DIR = os.environ.get("QUALMIRA_NATIVE_BUILD_DIR", "")
NATIVE_HOST = os.path.join(NATIVE_BUILD_DIR, "testhost", "Sulcora")
NATIVE_PLUGIN = os.path.join(NATIVE_BUILD_DIR, "Qualmira.so")
# A named pipe that blocked the host would hold it for good: well before the harness's timeout.
HOSTILE_TIMEOUT = 60


def host_order(data):
    """numpy x, y, z, t values in the host's order (each voxel's series in turn, x fastest)."""
    import numpy
    return [int(v) for v in numpy.transpose(data, (2, 1, 0, 3)).reshape(-1)]


def test_data(shape=(5, 4, 3, 6), offset=900):
    import numpy
    values = numpy.arange(numpy.prod(shape), dtype=numpy.int64).reshape(shape, order="F")
    return ((values * 37) % 2001 + offset - 1000).astype(numpy.int16)


AFFINE = [[-2.5, 0, 0, 40], [0, 2.5, 0.5, -30], [0, 0, 3, -12], [0, 0, 0, 1]]


def run_with_dump(workspace, args, label):
    dump, host_dump = run_support.vtc_dump_path(workspace, label)
    run = harness.run_host(workspace, *args, "--save-vtc", host_dump, "--quiet")
    return run, dump


@unittest.skipIf(harness.WIN32, "the Win32 build reads no NIfTI")
class EveryLayoutAgainstNibabel(unittest.TestCase):
    """Files as nibabel writes them; the host must hold exactly the values nibabel reads (unscaled)."""

    @classmethod
    def setUpClass(cls):
        import nibabel
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        data = test_data()
        affine = numpy.array(AFFINE)
        path = cls.workspace.path
        big_header = nibabel.Nifti1Header(endianness=">")
        floats = data.astype(numpy.float32)
        cls.cases = [  # (label, file given to the host, image, file names to save it under)
            ("NIfTI-1", path("one.nii"), nibabel.Nifti1Image(data, affine), path("one.nii")),
            ("NIfTI-2", path("two.nii"), nibabel.Nifti2Image(data, affine), path("two.nii")),
            ("NIfTI-2 compressed", path("two.nii.gz"), nibabel.Nifti2Image(data, affine), path("two.nii.gz")),
            ("pair by its data file", path("pair.img"), nibabel.Nifti1Pair(data, affine), path("pair.img")),
            ("compressed NIfTI-2 pair", path("pair2.hdr.gz"), nibabel.Nifti2Pair(data, affine), path("pair2.img.gz")),
            ("big-endian", path("big.nii"), nibabel.Nifti1Image(data, affine, big_header), path("big.nii")),
            ("whole float32 values", path("floats.nii.gz"), nibabel.Nifti1Image(floats, affine), path("floats.nii.gz")),
            ("ending in capitals", path("LOUD.NII.GZ"), nibabel.Nifti1Image(data, affine), path("loud.nii.gz")),
        ]
        for _, given, image, saved in cls.cases:
            image.set_sform(affine, code=1)
            nibabel.save(image, saved)
        os.rename(path("loud.nii.gz"), path("LOUD.NII.GZ"))
        cls.expected = host_order(data)
        cls.runs = [run_with_dump(cls.workspace, ["--nifti", given], "dump%d" % i)
                    for i, (_, given, _, _) in enumerate(cls.cases)]

    def test_each_layout_gives_nibabels_values_and_grid(self):
        for (label, given, _, _), (run, dump) in zip(self.cases, self.runs):
            with self.subTest(label):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(reference_stats.vtc_values_from_dump(dump), self.expected)
                self.assertEqual(run.log_entries()[1], "VTC dimensions x:5, y:4, z:3, t:6")
                self.assertEqual(os.path.basename(run.results["vtcFileName"]),
                                 plain_input.source_name(given) + ".vtc")

    def test_maps_keep_the_sources_transform(self):
        import numpy
        for (label, _, _, _), (run, _) in zip(self.cases, self.runs):
            with self.subTest(label):
                self.assertTrue(numpy.allclose(run.map_image(0).affine, numpy.array(AFFINE)))


@unittest.skipIf(harness.WIN32, "the Win32 build reads no NIfTI")
class RoundingRealValues(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import nibabel
        import numpy
        cls.workspace = Workspace(cls.addClassCleanup)
        data = test_data().astype(numpy.float32) + numpy.float32(0.25)
        data[0, 0, 0, :] = [0.5, 1.5, 2.5, -0.5, -1.5, 1000.75]
        cls.data = data
        cls.path = cls.workspace.path("preprocessed.nii.gz")
        nibabel.save(nibabel.Nifti1Image(data, numpy.eye(4)), cls.path)
        cls.rounded, cls.dump = run_with_dump(cls.workspace, ["--nifti", cls.path, "--round"], "rounded")
        cls.refused = harness.run_host(cls.workspace, "--nifti", cls.path, "--quiet")

    def test_values_are_rounded_to_the_nearest_halves_to_even(self):
        import numpy
        self.assertEqual(self.rounded.exit_code, 0, self.rounded.describe())
        expected = host_order(numpy.rint(self.data).astype(numpy.int16))  # rint rounds halves to even
        self.assertEqual(reference_stats.vtc_values_from_dump(self.dump), expected)
        self.assertEqual(reference_stats.vtc_values_from_dump(self.dump)[:6], [0, 2, 2, 0, -2, 1001])

    def test_without_rounding_the_refusal_names_the_option(self):
        self.assertEqual(self.refused.exit_code, 2, self.refused.describe())
        self.assertEqual(self.refused.stderr.splitlines(), [
            "Sulcora: %s: float32 value 0.5 at (x 0, y 0, z 0, t 0) is not a whole number; the plug-in takes whole "
            "numbers in the int16 range (--round rounds every value to the nearest)" % self.path])


def write_hostile(workspace):
    """(label, path, the one line expected on standard error) for inputs that must be refused at once."""
    import nibabel
    import numpy
    cases = []
    pipe = workspace.path("pipe.nii")
    os.mkfifo(pipe)
    cases.append(("named pipe", pipe, "Sulcora: %s is not a regular file (it is a named pipe)" % pipe))
    folder = workspace.path("folder.nii")
    os.makedirs(folder)
    cases.append(("folder", folder, "Sulcora: %s is not a regular file (it is a folder)" % folder))
    # 352 bytes whose header claims 32767 x 32767 x 2 x 1 int16 values: 8 GiB.
    huge = workspace.path("huge.nii")
    header = nibabel.Nifti1Header()
    header.set_data_shape((32767, 32767, 2, 1))
    header.set_data_dtype(numpy.int16)
    with open(huge, "wb") as f:
        f.write(header.binaryblock + b"\0\0\0\0")
    # 32767 * 32767 * 2 values: more than the host holds (2^30), refused from the header before any is read.
    cases.append(("huge claim", huge, "Sulcora: %s is too large: 32767 x 32767 x 2 x 1 = %d values, more than the "
                  "host holds (%d)" % (huge, 32767 * 32767 * 2, 2 ** 30)))
    good = workspace.path("good.nii.gz")
    nibabel.save(nibabel.Nifti1Image(test_data(), numpy.eye(4)), good)
    with open(good, "rb") as f:
        packed = bytearray(f.read())
    packed[-7] ^= 0x10  # inside the checksum
    damaged = workspace.path("damaged.nii.gz")
    with open(damaged, "wb") as f:
        f.write(packed)
    cases.append(("damaged compressed data", damaged,
                  "Sulcora: %s: the compressed data are damaged (checksum mismatch)" % damaged))
    odd = workspace.path("datatype.nii")
    nibabel.save(nibabel.Nifti1Image(test_data(), numpy.eye(4)), odd)
    with open(odd, "r+b") as f:
        f.seek(70)
        f.write(struct.pack("<h", 77))  # no datatype of the format
    cases.append(("unknown datatype", odd,
                  "Sulcora: %s has an invalid NIfTI header (dimensions or datatype)" % odd))
    return cases


@unittest.skipIf(harness.WIN32, "the Win32 build reads no NIfTI")
class HostileInputs(unittest.TestCase):
    """Each is refused at once with exactly one line (none of the NIfTI library's own), exit 2, no output."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.cases = write_hostile(cls.workspace)

    def test_each_is_refused_with_one_line(self):
        for label, path, line in self.cases:
            with self.subTest(label):
                out, command = harness.host_command(self.workspace, ["--nifti", path, "--quiet"])
                completed = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace",
                                           timeout=HOSTILE_TIMEOUT)
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertEqual(completed.stderr.splitlines(), [line])
                self.assertFalse(os.path.exists(out))


def low_offset_copy(workspace, name, offset):
    """functional.nii with vox_offset changed to `offset`: its values stay at byte 352."""
    path = workspace.path(name)
    with open(run_support.FUNCTIONAL, "rb") as f:
        data = bytearray(f.read())
    data[108:112] = struct.pack("<f", offset)
    with open(path, "wb") as f:
        f.write(data)
    return path


LOW_OFFSETS = [("just before", 348.0), ("zero", 0.0), ("negative", -352.0), ("not a number", float("nan"))]


@unittest.skipIf(harness.WIN32, "the Win32 build reads no NIfTI")
class DataOffsetBeforeTheHeadersEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        cls.runs = [run_with_dump(cls.workspace, ["--nifti", low_offset_copy(cls.workspace, "low%d.nii" % i, v)],
                                  "low%d" % i) for i, (_, v) in enumerate(LOW_OFFSETS)]

    def test_the_values_are_read_from_byte_352(self):
        expected, _ = reference_stats.vtc_values_from_nifti(run_support.FUNCTIONAL)
        for (label, _), (run, dump) in zip(LOW_OFFSETS, self.runs):
            with self.subTest(label):
                self.assertEqual(run.exit_code, 0, run.describe())
                self.assertEqual(reference_stats.vtc_values_from_dump(dump), expected)


@unittest.skipUnless(harness.WIN32 and NATIVE_BUILD_DIR and os.path.exists(NATIVE_HOST) and
                     os.path.exists(NATIVE_PLUGIN), "compares the Win32 build with the native build beside it")
class BothBuildsReadTheSameValues(unittest.TestCase):
    """The native build reads a file whose offset lies in its header; the Win32 build gets the values the
    tests know it holds: the maps and the CSV file must be the same."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace(cls.addClassCleanup)
        nifti = low_offset_copy(cls.workspace, "shifted.nii", 348.0)
        plain = cls.workspace.path("shifted.pvtc")
        plain_input.write_plain_from_nifti(run_support.FUNCTIONAL, plain)
        cls.win32 = harness.run_host(cls.workspace, "--plain", harness.host_path(plain), "--quiet")
        out = cls.workspace.path("native-out")
        completed = subprocess.run([NATIVE_HOST, "--plugin", NATIVE_PLUGIN, "--out", out, "--plugins-dir",
                                    cls.workspace.plugins, "--nifti", nifti, "--quiet"], capture_output=True,
                                   encoding="utf-8", errors="replace", timeout=harness.RUN_TIMEOUT)
        cls.native = harness.HostRun(out, completed)

    def test_maps_and_csv_are_identical(self):
        self.assertEqual(self.win32.exit_code, 0, self.win32.describe())
        self.assertEqual(self.native.exit_code, 0, self.native.describe())
        self.assertEqual(run_support.output_file(self.win32, "shifted.csv"),
                         run_support.output_file(self.native, "shifted.csv"))
        self.assertEqual(len(self.win32.maps["maps"]), len(self.native.maps["maps"]))
        for index in range(len(self.native.maps["maps"])):
            self.assertEqual(run_support.float32_bits(self.win32.map_values(index)),
                             run_support.float32_bits(self.native.map_values(index)), "map %d" % index)


@unittest.skipUnless(harness.WIN32, "only the Win32 build refuses NIfTI")
class Win32TakesThePlainFormOnly(unittest.TestCase):
    def test_a_nifti_file_is_refused_with_one_line(self):
        workspace = Workspace(self.addCleanup)
        path = harness.host_path(run_support.FUNCTIONAL)
        run = harness.run_host(workspace, "--nifti", path, "--quiet")
        self.assertEqual(run.exit_code, 2, run.describe())
        self.assertEqual(run.stderr.splitlines(), [
            "Sulcora: %s: this build reads no NIfTI files; give the VTC in the plain form (--plain FILE)" % path])


if __name__ == "__main__":
    harness.main()
