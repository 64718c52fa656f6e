"""Runs the stand-in host for the end-to-end tests and reads what it leaves in its output folder.

The build sets QUALMIRA_HOST, QUALMIRA_PLUGIN, QUALMIRA_TARGET (native or win32), QUALMIRA_RUNNER
(empty natively, the Wine wrapper for the Win32 build), QUALMIRA_BUILD_DIR and QUALMIRA_SOURCE_DIR.
"""

import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

TARGET = os.environ.get("QUALMIRA_TARGET", "native")
HOST = os.environ.get("QUALMIRA_HOST", "")
PLUGIN = os.environ.get("QUALMIRA_PLUGIN", "")
# A plug-in that checks the host's own calls (tests/e2e/fixtures/probe_plugin.cpp).
PROBE_PLUGIN = os.environ.get("QUALMIRA_PROBE_PLUGIN", "")
RUNNER = shlex.split(os.environ.get("QUALMIRA_RUNNER", ""))
BUILD_DIR = os.environ.get("QUALMIRA_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("QUALMIRA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))

WIN32 = TARGET == "win32"
EXE = ".exe" if WIN32 else ""
# A locale whose decimal separator is a comma, by the name the target's C library knows.
COMMA_LOCALE = "German_Germany.1252" if WIN32 else "de_DE.UTF-8"
# Every host process is one Wine start on the Win32 build: keep several going at once.
PARALLEL_RUNS = 4
RUN_TIMEOUT = 300

# Texts the plug-in shows, as the user reads them.
VERSION_REFUSAL = "Can not execute this plugin - Sulcora version 2.0.0 or higher required."
PLUGIN_NAME = "Qualmira 1.0 beta"
START_LINE = "\n** Starting " + PLUGIN_NAME + " **"


def require_build():
    """Stops the test program with a clear message when it is not run from the build."""
    missing = [name for name, value in (("QUALMIRA_HOST", HOST), ("QUALMIRA_PLUGIN", PLUGIN)) if not value]
    if missing:
        raise SystemExit("run through ctest: %s not set" % ", ".join(missing))


def host_path(path):
    """A path as the host program and the plug-in see it: under Wine a Z: drive path."""
    path = os.path.abspath(path)
    return "Z:" + path if WIN32 else path


def variant(name):
    """A host variant built beside the host (e.g. SulcoraVersionOnly)."""
    return os.path.join(os.path.dirname(HOST), name + EXE)


class HostRun:
    """What one host process left: exit code, output streams and the files of its output folder."""

    def __init__(self, folder, completed):
        self.folder = folder
        self.exit_code = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.transcript = _read_jsonl(os.path.join(folder, "transcript.jsonl"))
        self.log_text = _read_text(os.path.join(folder, "log.txt"))
        self.maps = _read_json(os.path.join(folder, "maps.json"))
        self.results = _read_json(os.path.join(folder, "results.json"))

    def entries(self, run=None):
        """Entry-point names in call order (of one run when given)."""
        return [c["entry"] for c in self.transcript if run is None or c["run"] == run]

    def calls(self, entry, run=None):
        return [c for c in self.transcript if c["entry"] == entry and (run is None or c["run"] == run)]

    def log_entries(self, run=None):
        """The texts handed to scLogText, in order."""
        return [c["args"][0] for c in self.calls("scLogText", run)]

    def message_boxes(self, run=None):
        return [c["args"][0] for c in self.calls("scMessageBox", run)]

    def run_calls(self, run):
        """The calls of one run without the run number, for comparing runs."""
        return [{k: v for k, v in c.items() if k != "run"} for c in self.transcript if c["run"] == run]

    def map_image(self, index):
        """The map's values file as a nibabel image (None when the host wrote none)."""
        import nibabel
        relative = self.maps["maps"][index]["values"]
        return None if relative is None else nibabel.load(os.path.join(self.folder, relative))

    def map_values(self, index):
        """The map's float32 values in map voxel order (x fastest, then y, then z)."""
        import numpy
        image = self.map_image(index)
        return numpy.asarray(image.dataobj, dtype=numpy.float32).reshape(-1, order="F")

    def describe(self):
        return "exit %s\n--- stdout\n%s\n--- stderr\n%s" % (self.exit_code, self.stdout, self.stderr)


def _read_text(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def _read_json(path):
    text = _read_text(path)
    return None if text is None else json.loads(text)


def _read_jsonl(path):
    text = _read_text(path)
    if text is None:
        return None
    return [json.loads(line) for line in text.splitlines() if line]


class Workspace:
    """A temporary folder for one test: an empty plug-in folder, output folders, program copies."""

    def __init__(self, add_cleanup):
        """`add_cleanup` is a test's addCleanup (or a class's addClassCleanup)."""
        self.root = tempfile.mkdtemp(prefix="qualmira-e2e-")
        add_cleanup(shutil.rmtree, self.root, True)
        self.plugins = os.path.join(self.root, "plugins")
        os.makedirs(self.plugins)
        self._outputs = 0

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def new_output(self):
        self._outputs += 1
        return self.path("out%d" % self._outputs)

    def program_copy(self, program, file_name):
        """`program` copied into a folder of its own as `file_name` (the extension added on Win32)."""
        folder = tempfile.mkdtemp(prefix="program-", dir=self.root)
        copy = os.path.join(folder, file_name + EXE)
        shutil.copy2(program, copy)
        return copy

    def write_parameters(self, text):
        """Writes Qualmira.ini into the plug-in folder (bytes as given, no newline translation)."""
        with open(os.path.join(self.plugins, "Qualmira.ini"), "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)


# The VTC of a run that names none: a small phantom (the host's own default is the command's, a
# size for looking at, not for a test that only needs some VTC).
SMALL_PHANTOM = ["--phantom", "8x8x4x20"]


def host_command(workspace, args, program=None, out=None, plugins_dir=None, plugin=None, plugins_path=None):
    """The command line of one host run. `plugins_path` is the plug-in folder text exactly as the
    host reports it; otherwise `plugins_dir` (default: the workspace's) as the host sees it."""
    out = out or workspace.new_output()
    reported = plugins_path if plugins_path is not None else host_path(plugins_dir or workspace.plugins)
    command = RUNNER + [program or HOST, "--plugin", host_path(plugin or PLUGIN), "--out", host_path(out),
                        "--plugins-dir", reported]
    args = [str(a) for a in args]
    if not {"--phantom", "--nifti", "--plain"} & set(args):
        args = SMALL_PHANTOM + args
    return out, command + args


def run_host(workspace, *args, env=None, **where):
    """Runs the host once with the plug-in and `args` (and extra environment); returns its HostRun.
    `where` takes host_command's program, out, plugins_dir, plugin and plugins_path."""
    out, command = host_command(workspace, args, **where)
    environment = dict(os.environ, **env) if env else None
    completed = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace",
                               timeout=RUN_TIMEOUT, env=environment)
    return HostRun(out, completed)


def run_hosts(workspace, arg_lists, **kwargs):
    """Runs the host once per argument list, several at a time; HostRuns in the same order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=PARALLEL_RUNS) as pool:
        futures = [pool.submit(run_host, workspace, *args, **kwargs) for args in arg_lists]
        return [f.result() for f in futures]


def run_plain(command, timeout=RUN_TIMEOUT):
    """Runs a command (through the runner when it is a host program); the CompletedProcess."""
    return subprocess.run(RUNNER + command, capture_output=True, encoding="utf-8", errors="replace",
                          timeout=timeout)


def main():
    require_build()
    unittest.main(verbosity=2)
