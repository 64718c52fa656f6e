"""The release zip as a user gets it: unpacked into an empty plug-in folder, its exact files, the DLL's
version resource, the host running the DLL from there with the sample settings, and the help page in
headless Chromium (its title, settings, picture, links, and every message a run showed listed on it).

Run by ctest on the Win32 build (QUALMIRA_PACKAGE names the zip).
"""

import concurrent.futures
import json
import os
import re
import shutil
import struct
import tempfile
import unittest
import zipfile

import browser
import harness
import pe_image
from harness import Workspace
import reference_stats
from reference_stats import float_bits, single
from run_support import output_file

PACKAGE = os.environ.get("QUALMIRA_PACKAGE", "")
FILES = ["HelpFolder/", "HelpFolder/index.html", "HelpFolder/phantom-quicklook.png", "Qualmira.dll", "Qualmira.ini",
         "QualmiraLicence/", "QualmiraLicence/LICENSE.txt", "QualmiraLicence/NOTICE.txt",
         "QualmiraLicence/gcc-mingw-w64-base.copyright", "QualmiraLicence/mingw-w64-common.copyright"]
SETTINGS = ["MAX_DEVIATION", "SPIKE_DEFINITION", "DELETE_PRESENT_VMPS", "ADD_VTC_NAME_TO_VMP_NAMES", "CREATE_TSNR_MAP",
            "CREATE_OUTLIER_MAP", "CREATE_LAGGED_AUTOCORR_MAP", "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB",
            "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE"]
DEFAULT_TABLE = reference_stats.parameter_table(reference_stats.DEFAULT_SETTINGS)


# The plug-in's own refusals and fallbacks, each as a run shows it.
REFUSALS = [["--version", "1.10.4"], ["--no-vmr"], ["--no-vtc"], ["--vtc-not-loaded"],
            ["--vtc-grid", "0,30,0,30,30,0,3"], ["--fail-create", "1"], ["--no-values-for", "0"],
            ["--map-grid", "0,27,0,24,0,12,3"], ["--vtc-file-name", "ab"]]


def setUpModule():
    global FOLDER, NAMES, WORKSPACE, RUNS
    FOLDER = tempfile.mkdtemp(prefix="qualmira-package-")
    unittest.addModuleCleanup(shutil.rmtree, FOLDER, True)
    with zipfile.ZipFile(PACKAGE) as z:
        NAMES = sorted(z.namelist())
        z.extractall(FOLDER)
    # Every host run of the tests at once, a few at a time: each is a Wine start on the Win32 build.
    WORKSPACE = Workspace(unittest.addModuleCleanup)
    folders = {"every map": b"CREATE_LAGGED_AUTOCORR_MAP = Yes\r\nADD_VTC_NAME_TO_VMP_NAMES = No\r\n",
               "listing": b"WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = Yes\r\n"}
    for name, text in folders.items():
        os.makedirs(WORKSPACE.path(name))
        with open(WORKSPACE.path(name, "Qualmira.ini"), "wb") as f:
            f.write(text)
    dll = unpacked("Qualmira.dll")
    plans = {"packaged": ((), FOLDER), "empty": ((), WORKSPACE.plugins),
             "every map": ((), WORKSPACE.path("every map")),
             # The help page's example: the phantom at the command's size and seed.
             "listing": (("--phantom", "64x64x30x150"), WORKSPACE.path("listing"))}
    plans.update(("refusal %d" % i, (tuple(args), WORKSPACE.plugins)) for i, args in enumerate(REFUSALS))
    with concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
        futures = {name: pool.submit(harness.run_host, WORKSPACE, *args, plugin=dll, plugins_dir=where)
                   for name, (args, where) in plans.items()}
        asked = pool.submit(harness.run_plain, [harness.HOST, "--plugin", harness.host_path(dll), "--metadata"])
        RUNS = {name: f.result() for name, f in futures.items()}
        RUNS["metadata"] = asked.result()


def unpacked(*parts):
    return os.path.join(FOLDER, *parts)


def metadata():
    completed = RUNS["metadata"]
    if completed.returncode != 0:
        raise AssertionError(completed.stderr)
    return json.loads(completed.stdout)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.packaged = RUNS["packaged"]
        cls.empty = RUNS["empty"]  # the same DLL with an empty plug-in folder: no settings file

    def test_it_is_named_after_the_release(self):
        self.assertEqual(os.path.basename(PACKAGE), "Qualmira-1.0-beta-win32.zip")

    def test_it_holds_exactly_the_plugin_its_settings_and_its_help(self):
        self.assertEqual(NAMES, FILES)

    def test_the_sample_settings_have_windows_line_ends_and_the_repositorys_text(self):
        with open(unpacked("Qualmira.ini"), "rb") as f:
            shipped = f.read()
        with open(os.path.join(harness.SOURCE_DIR, "Qualmira.ini"), "rb") as f:
            source = f.read().replace(b"\r\n", b"\n")
        self.assertTrue(shipped.endswith(b"\r\n"))
        self.assertEqual(shipped.count(b"\n"), shipped.count(b"\r\n"))
        self.assertEqual(shipped.replace(b"\r\n", b"\n"), source)
        keys = [line.split(b"=")[0].strip().decode() for line in shipped.split(b"\r\n")
                if line and not line.startswith(b"//")]
        self.assertEqual(keys, SETTINGS)

    def test_the_host_runs_the_dll_from_the_unpacked_folder_with_its_sample_settings(self):
        run = self.packaged
        self.assertEqual(run.exit_code, 0, run.describe())
        log = run.log_entries()
        self.assertIn("Looking for parameters in " + harness.host_path(unpacked("Qualmira.ini")).replace("\\", "/"),
                      [line.replace("\\", "/") for line in log])
        self.assertNotIn("File not found, using default parameters!", log)
        self.assertEqual(log[-1], "Plugin Successfully completed")
        # Every setting of the sample is its default: the same table as a run without the file.
        start = log.index(DEFAULT_TABLE[0])
        self.assertEqual(log[start:start + len(DEFAULT_TABLE)], DEFAULT_TABLE)
        self.assertEqual(self.empty.exit_code, 0, self.empty.describe())
        self.assertIn("File not found, using default parameters!", self.empty.log_entries())

    def test_the_dlls_version_resource_reads_back(self):
        info = pe_image.PeImage(unpacked("Qualmira.dll")).version_info()
        self.assertIsNotNone(info)
        self.assertEqual(info["file"], (1, 0, 0, 0))
        self.assertEqual(info["product"], (1, 0, 0, 0))
        self.assertEqual(info["type"], 2)  # VFT_DLL
        self.assertEqual(info["flags"] & 2, 2)  # VS_FF_PRERELEASE: a beta
        self.assertEqual(info["translations"], [(0x409, 1200)])
        strings = info["strings"]
        self.assertEqual(strings["ProductName"], "Qualmira")
        self.assertEqual(strings["ProductVersion"], "1.0 beta")
        self.assertEqual(strings["FileVersion"], "1.0 beta")
        self.assertEqual(strings["OriginalFilename"], "Qualmira.dll")
        self.assertEqual(strings["LegalCopyright"], "Copyright (C) 2026 the Qualmira developers")
        self.assertTrue(strings["FileDescription"])
        # The name the plug-in gives the host is the product and its version.
        self.assertEqual(metadata()["name"], strings["ProductName"] + " " + strings["ProductVersion"])

    def test_the_help_file_the_plugin_names_is_in_the_package(self):
        help_file = metadata()["helpFile"]
        self.assertEqual(help_file, "HelpFolder/index.html")
        self.assertTrue(os.path.isfile(unpacked(*help_file.split("/"))))

    def test_the_packaged_page_is_the_one_the_native_build_generated(self):
        native = os.environ.get("QUALMIRA_NATIVE_BUILD_DIR", "")
        for name in ("index.html", "phantom-quicklook.png"):
            with open(os.path.join(native, "HelpFolder", name), "rb") as a, open(unpacked("HelpFolder", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def pattern_of(text):
    """A message text as a regular expression: each %s or %i stands for what the plug-in filled in."""
    parts = re.split(r"(%s|%i)", text)
    return re.compile("".join({"%s": ".*", "%i": "-?[0-9]+"}.get(p, re.escape(p)) for p in parts) + r"\Z", re.S)


# The browser is part of the machine (scripts/setup.sh installs it): without it the page's tests fail.
class HelpPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if browser.chromium() is None:
            raise AssertionError("chromium is not on PATH; scripts/setup.sh installs it")
        with browser.Browser() as page:
            page.open(unpacked("HelpFolder", "index.html"))
            cls.title = page.evaluate("document.title")
            cls.settings = page.evaluate("Array.from(document.querySelectorAll('#settings-table tbody tr'),"
                                         " r => Array.from(r.cells, c => c.textContent))")
            cls.messages = page.evaluate("Array.from(document.querySelectorAll('#messages-table tbody tr'),"
                                         " r => [r.cells[0].innerText, r.cells[1].textContent])")
            cls.maps = page.evaluate("Array.from(document.querySelectorAll('#map-kinds tbody tr'),"
                                     " r => Array.from(r.cells, c => c.textContent))")
            cls.picture = page.evaluate("(i => [i.complete, i.naturalWidth, i.naturalHeight, i.src])"
                                        "(document.getElementById('example-picture'))")
            cls.references = page.evaluate("Array.from(document.querySelectorAll('[href], [src]'),"
                                           " e => e.getAttribute('href') !== null ? e.href : e.src)")
            cls.ids = page.evaluate("Array.from(document.querySelectorAll('[id]'), e => e.id)")
            cls.scripts = page.evaluate("document.scripts.length")
            cls.csv = page.evaluate("document.getElementById('csv-example').textContent")
            cls.listing = page.evaluate("document.getElementById('listing-example').textContent")
            cls.screenshot = page.screenshot()
        cls.runs = [RUNS["refusal %d" % i] for i in range(len(REFUSALS))]

    def test_the_page_has_its_title_and_runs_no_script(self):
        self.assertEqual(self.title, "Qualmira 1.0 beta: help")
        self.assertEqual(self.scripts, 0)

    def test_the_screenshot_shows_a_page(self):
        width, height = png_size(self.screenshot)
        self.assertGreater(width, 1800)  # the window's width, less a scroll bar
        self.assertGreater(height, 1200)  # the page is longer than the window
        with open(os.path.join(harness.BUILD_DIR, "help-page.png"), "wb") as f:
            f.write(self.screenshot)  # kept for looking at

    def test_the_settings_table_has_the_nine_settings_of_the_sample_file_at_their_defaults(self):
        self.assertEqual(len(self.settings), 9)
        self.assertEqual([row[0] for row in self.settings], SETTINGS)
        with open(unpacked("Qualmira.ini"), "rb") as f:
            sample = {k.strip(): v.strip() for k, v in (line.split("=") for line in f.read().decode().splitlines()
                                                       if line and not line.startswith("//"))}
        for key, kind, default, meaning in self.settings:
            self.assertEqual(default, sample[key], key)
            self.assertEqual(kind, "switch" if default in ("Yes", "No") else "number", key)
            self.assertTrue(meaning, key)

    def test_the_picture_beside_the_page_has_loaded(self):
        complete, width, height, src = self.picture
        self.assertTrue(complete)
        self.assertGreater(width, 0)
        with open(unpacked("HelpFolder", "phantom-quicklook.png"), "rb") as f:
            self.assertEqual((width, height), png_size(f.read()))
        self.assertEqual(src, "file://" + unpacked("HelpFolder", "phantom-quicklook.png"))

    def test_no_link_is_broken(self):
        self.assertGreater(len(self.references), 8)
        page_url = "file://" + unpacked("HelpFolder", "index.html")
        for url in self.references:
            if url.startswith(page_url + "#"):
                self.assertIn(url[len(page_url) + 1:], self.ids, url)
            else:
                self.assertTrue(url.startswith("file://" + FOLDER + "/"), url)  # nothing from elsewhere
                self.assertTrue(os.path.isfile(url[len("file://"):]), url)

    def test_every_message_a_run_showed_is_listed_where_it_shows(self):
        patterns = [(pattern_of(text), where.split(";")[0]) for text, where in self.messages]

        def listed_as(text):
            return [where for p, where in patterns if p.match(text)]

        refusals = set()
        for run in self.runs:
            self.assertEqual(run.exit_code, 1, run.describe())  # each of these runs ends early
            boxes, log = run.message_boxes(), run.log_entries()
            # The run's last word is its refusal: a box, or else its last log line.
            refusal, channel = (boxes[-1], "message box") if boxes else (log[-1], "log")
            self.assertEqual(listed_as(refusal), [channel], refusal)
            refusals.add(refusal)
            self.assertEqual(listed_as("File not found, using default parameters!"), ["log"])
        self.assertEqual(len(refusals), len(self.runs))
        self.assertEqual(len(set(text for text, _ in self.messages)), len(self.messages))

    def test_the_maps_table_names_the_maps_and_thresholds_a_run_sets(self):
        # A run with every map: the names and display thresholds the plug-in gave the host.
        run = RUNS["every map"]
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual([row[0] for row in self.maps], [m["name"] for m in run.maps["maps"]])
        for row, m in zip(self.maps, run.maps["maps"]):
            # "40", or "the MAX_DEVIATION setting (4)" for the outlier map's lower threshold.
            lower = re.search(r"([0-9.]+)\)?$", row[3]).group(1)
            self.assertEqual(float_bits(single(float(lower))), m["lowerThresholdBits"], row[0])
            self.assertEqual(float_bits(single(float(row[4]))), m["upperThresholdBits"], row[0])

    def test_the_examples_are_the_forms_a_run_writes(self):
        run = RUNS["listing"]
        self.assertEqual(run.exit_code, 0, run.describe())
        log = run.log_entries()
        first = log.index("Number of deviating voxels (std>4) per volume")
        self.assertEqual(self.listing.split("\n"), log[first:first + 5])
        lines = output_file(run, "phantom.csv").split(b"\r\n")
        self.assertEqual(self.csv.split("\n"), [line.decode() for line in lines[:5]])


if __name__ == "__main__":
    harness.main()
