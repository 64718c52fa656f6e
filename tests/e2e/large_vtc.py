"""A VTC whose int16 values alone take about 1 GB (96 x 96 x 72 voxels, 800 volumes), run by the
large-address-aware Win32 stand-in host: the run needs the host's values and little more, so it
ends like any other run. Not run by default (it takes minutes): configure with
QUALMIRA_LARGE_TESTS=ON and run `ctest -L large`."""

import os
import subprocess
import unittest

import harness

DIMS = (96, 96, 72)
VOLUMES = 800
# The host's data alone, in bytes: more than a third of a 32-bit address space.
HOST_BYTES = DIMS[0] * DIMS[1] * DIMS[2] * VOLUMES * 2


class LargeVtc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = harness.Workspace(cls.addClassCleanup)
        phantom = "%dx%dx%dx%d" % (DIMS + (VOLUMES,))
        out, command = harness.host_command(cls.workspace, ["--phantom", phantom, "--time-execute", "--quiet"])
        completed = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace", timeout=1800)
        cls.run_ = harness.HostRun(out, completed)

    def test_the_run_ends_like_any_other(self):
        run = self.run_
        self.assertEqual(0, run.exit_code, run.describe())
        self.assertEqual([], run.message_boxes())
        log = run.log_entries()
        self.assertIn("VTC dimensions x:96, y:96, z:72, t:800", log)
        self.assertEqual("Plugin Successfully completed", log[-1])
        self.assertTrue(run.results["runs"][0]["executed"])

    def test_the_csv_counts_the_phantoms_spikes_and_nothing_else(self):
        run = self.run_
        spikes = sorted(s["t"] + 1 for s in run.results["phantomSpikes"])
        self.assertEqual(4, len(spikes))
        with open(os.path.join(run.folder, "phantom.csv"), "rb") as f:
            lines = f.read().decode("ascii").split("\r\n")
        rows = [line.split(",") for line in lines[1:] if line]
        self.assertEqual(list(range(1, VOLUMES + 1)), [int(r[0]) for r in rows])
        self.assertEqual(spikes, [int(r[0]) for r in rows if int(r[2]) > 0])
        for r in rows:
            self.assertEqual(1 if int(r[0]) in spikes else 0, int(r[2]), r)

    def test_the_maps_cover_the_whole_grid(self):
        maps = self.run_.maps["maps"]
        self.assertEqual(2, len(maps))
        for m in maps:
            self.assertEqual(list(DIMS), m["dims"])

    @classmethod
    def tearDownClass(cls):
        execute = (cls.run_.results or {}).get("runs", [{}])[0].get("execute")
        if execute:
            print("\nhost data %.0f MB; execute %.1f ms; peak memory during execute beyond it %.1f MB"
                  % (HOST_BYTES / 2.0 ** 20, execute["nanoseconds"] / 1e6,
                     (execute["peakBytesAfter"] - execute["peakBytesBefore"]) / 2.0 ** 20))


if __name__ == "__main__":
    harness.main()
