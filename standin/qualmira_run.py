#!/usr/bin/env python3
"""`./qualmira run`: the quality check from the shell, in the stand-in host Sulcora.

Runs the plug-in on the synthetic phantom (no FILE) or on each NIfTI file, each into its own output
folder, prints the host's log as the user reads it and, for several inputs, a summary table. Only the
standard library is used. The programs are the native build's, or QUALMIRA_RUN_HOST and
QUALMIRA_RUN_PLUGIN when set.

Exit: 0 every run completed, 1 a run did not complete (the plug-in refused or failed; its outputs say
why), 2 an error the user can act on (nothing is left behind for that input).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.environ.get("QUALMIRA_RUN_HOST") or os.path.join(ROOT, "build", "native", "standin", "Sulcora")
PLUGIN = os.environ.get("QUALMIRA_RUN_PLUGIN") or os.path.join(ROOT, "build", "native", "Qualmira.so")
DEFAULT_PHANTOM = "64x64x30x150"
PHANTOM_NAME = "phantom"

DESCRIPTION = """Runs Qualmira inside the stand-in host Sulcora: on the built-in synthetic phantom when no
FILE is given, otherwise on each 4-D NIfTI file (.nii or .nii.gz). Each input gets its own folder
under --out, named after it, holding the plug-in's CSV file (outliers and spikes per volume), the
maps (maps/<index>.nii.gz, float32 with the input's geometry; maps.json names them), quicklook.png,
log.txt, transcript.jsonl and results.json. An earlier folder of the same name is replaced."""

EPILOG = """exit status: 0 every run completed, 1 a run did not complete (see its log.txt),
2 an error to act on (missing file, not 4-D, unsupported datatype, output folder not writable)."""


def shown(path):
    """A path as the user is shown it: relative when it lies below the current folder."""
    path = os.path.abspath(path)
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def input_name(path):
    name = os.path.basename(path)
    lower = name.lower()
    for ending in (".nii.gz", ".nii"):
        if lower.endswith(ending):
            name = name[:-len(ending)]
            break
    return name if name and not name.startswith(".") else "input"


def whole_number(text):
    """A whole number from 0 to the host's largest (int32)."""
    try:
        value = int(text)
    except ValueError:
        value = -1
    if not 0 <= value <= 2**31 - 1:
        raise argparse.ArgumentTypeError("takes a whole number from 0 to 2147483647, not '%s'" % text)
    return value


def phantom_size(text):
    parts = text.split("x")
    if len(parts) != 4 or not all(p.isdigit() and 0 < int(p) < 2**31 for p in parts):
        raise argparse.ArgumentTypeError("takes NXxNYxNZxNT (whole numbers above 0), not '%s'" % text)
    return text


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="./qualmira run", description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", metavar="FILE", help="4-D NIfTI files; none: the synthetic phantom")
    parser.add_argument("--out", metavar="DIR", default="qualmira-out",
                        help="folder for the output folders (default ./qualmira-out)")
    parser.add_argument("--drop-volumes", metavar="N", type=whole_number, default=0,
                        help="drop the first N volumes of every input (non-steady-state volumes) before the run")
    parser.add_argument("--mean-sd", action="store_true",
                        help="also write the temporal mean and standard deviation maps "
                             "(temporal_mean.nii.gz, temporal_sd.nii.gz)")
    parser.add_argument("--settings", metavar="FILE",
                        help="settings file, copied into the host's plug-in folder as Qualmira.ini "
                             "(default: none, the plug-in's defaults)")
    parser.add_argument("--phantom", metavar="NXxNYxNZxNT", type=phantom_size, default=None,
                        help="size of the synthetic phantom (default %s)" % DEFAULT_PHANTOM)
    parser.add_argument("--seed", metavar="N", type=whole_number, default=1, help="the phantom's seed (default 1)")
    args = parser.parse_args(argv)
    if args.files and args.phantom is not None:
        parser.error("--phantom is for a run without input files")
    args.phantom = args.phantom or DEFAULT_PHANTOM
    return args


def error_line(message):
    print("qualmira run: " + message, file=sys.stderr, flush=True)


def check_readable(path, what):
    """None when `path` is a readable file, else why not."""
    if not os.path.exists(path):
        return "cannot open %s%s: no such file" % (what, path)
    if os.path.isdir(path):
        return "cannot open %s%s: it is a folder" % (what, path)
    try:
        with open(path, "rb"):
            pass
    except OSError as e:
        return "cannot open %s%s: %s" % (what, path, e.strerror)
    return None


def check_output_root(out, given):
    """Makes the output folder and proves it writable; None or why not (naming it as `given`)."""
    if os.path.exists(out) and not os.path.isdir(out):
        return "cannot use the output folder %s: it is a file" % given
    try:
        os.makedirs(out, exist_ok=True)
        probe, probe_path = tempfile.mkstemp(prefix=".qualmira-probe-", dir=out)
        os.close(probe)
        os.remove(probe_path)
    except OSError as e:
        return "cannot write into the output folder %s: %s" % (given, e.strerror or e)
    return None


def is_earlier_output(folder):
    """An earlier run's folder (or an empty one) may be replaced; anything else is the user's."""
    return os.path.isfile(os.path.join(folder, "results.json")) or not os.listdir(folder)


class Input:
    def __init__(self, label, path, name):
        self.label = label      # as the user named it
        self.path = path        # absolute, None for the phantom
        self.name = name
        self.folder = None
        self.status = None      # "completed", "failed" or "error"
        self.reason = ""
        self.results = None
        self.maps = None


def plan_folders(inputs, out):
    """Each input's folder, named after it; a second input of the same name gets -2, and so on."""
    taken = set()
    errors = []
    for item in inputs:
        name, n = item.name, 1
        while name in taken:
            n += 1
            name = "%s-%d" % (item.name, n)
        taken.add(name)
        item.folder = os.path.join(out, name)
        if os.path.lexists(item.folder):
            if not os.path.isdir(item.folder) or os.path.islink(item.folder):
                errors.append("cannot use the output folder %s: it is a file" % shown(item.folder))
            elif not is_earlier_output(item.folder):
                errors.append("%s exists and is not the output of an earlier run (it has no results.json); "
                              "remove it or choose another --out" % shown(item.folder))
    return errors


def run_forwarding(command):
    """Runs the host, its standard output going straight to ours and its standard error passed
    on as it comes (progress included); the exit code and the standard error's text."""
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    captured = bytearray()
    try:
        while True:
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                break
            captured += chunk
            sys.stderr.buffer.write(chunk)
            sys.stderr.buffer.flush()
        return process.wait(), captured.decode("utf-8", "replace")
    except BaseException:
        process.kill()
        process.wait()
        raise


def host_failure(code, stderr_text):
    """What the host said when it stopped with an error (its last own line), or how it stopped."""
    lines = [line for line in stderr_text.replace("\r", "\n").splitlines() if line.startswith("Sulcora: ")]
    if code == 2 and lines:
        return lines[-1][len("Sulcora: "):]
    if code < 0:
        return "the stand-in host stopped on signal %d" % -code
    return "the stand-in host stopped with exit code %d" % code


def discard(folder, previous):
    shutil.rmtree(folder, ignore_errors=True)
    if previous is not None:
        os.rename(previous, folder)


def read_json(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def host_command(item, args):
    command = [HOST, "--plugin", PLUGIN, "--out", item.folder, "--plugins-dir", os.path.join(item.folder, "plugins"),
               "--quicklook", os.path.join(item.folder, "quicklook.png")]
    if item.path is None:
        command += ["--phantom", args.phantom, "--seed", str(args.seed)]
    else:
        command += ["--nifti", item.path]
    if args.drop_volumes:
        command += ["--drop-volumes", str(args.drop_volumes)]
    if args.mean_sd:
        command += ["--mean-sd"]
    if args.settings:
        command += ["--settings", os.path.abspath(args.settings)]
    if sys.stderr.isatty():
        command += ["--progress"]
    return command


def run_input(item, args):
    """One input into its folder. An earlier folder is set aside and comes back if this run
    leaves nothing usable; a run that completes or fails in the plug-in keeps its outputs."""
    previous = None
    if os.path.isdir(item.folder):
        previous = os.path.join(os.path.dirname(item.folder),
                                ".%s.previous-%d" % (os.path.basename(item.folder), os.getpid()))
        os.rename(item.folder, previous)
    try:
        try:
            os.makedirs(os.path.join(item.folder, "plugins"))
        except OSError as e:
            discard(item.folder, previous)
            item.status, item.reason = "error", "cannot create %s: %s" % (shown(item.folder), e.strerror or e)
            error_line(item.reason)
            return
        code, stderr_text = run_forwarding(host_command(item, args))
    except KeyboardInterrupt:
        discard(item.folder, previous)
        raise
    results_path = os.path.join(item.folder, "results.json")
    if code in (0, 1) and os.path.isfile(results_path):
        if previous is not None:
            shutil.rmtree(previous, ignore_errors=True)
        item.results = read_json(results_path)
        item.maps = read_json(os.path.join(item.folder, "maps.json"))
        item.status = "completed" if code == 0 else "failed"
        if code == 1:
            boxes = item.results.get("messageBoxes") or []
            log = [line for line in read_text(os.path.join(item.folder, "log.txt")).splitlines() if line.strip()]
            item.reason = (boxes[-1] if boxes else log[-1] if log else "").replace("\n", " ")
        return
    discard(item.folder, previous)
    item.status, item.reason = "error", host_failure(code, stderr_text)
    if code != 2:  # the host has not said so itself
        error_line("%s: %s" % (item.label, item.reason))


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def csv_name(item):
    vtc = os.path.basename(item.results["vtcFileName"])
    return vtc[:-3] + "csv" if len(vtc) >= 3 else ""


def print_outputs(item):
    """Where everything of one run is, with the maps' names."""
    folder = item.folder
    entries = []
    csv = csv_name(item)
    if csv and os.path.isfile(os.path.join(folder, csv)):
        entries.append((csv, "outliers and spikes per volume, as the plug-in wrote them"))
    for m in item.maps["maps"]:
        if m["values"]:
            entries.append((m["values"], m["name"]))
    if item.results.get("temporalMaps"):
        entries.append(("temporal_mean.nii.gz", "temporal mean (computed by the host)"))
        entries.append(("temporal_sd.nii.gz", "temporal standard deviation (computed by the host)"))
    if item.results.get("quicklook"):
        entries.append(("quicklook.png", "the maps over the temporal mean, and the counts per volume"))
    entries.append(("log.txt", "the host's log, as printed above"))
    entries.append(("transcript.jsonl, maps.json, results.json", "the host's records of the run"))
    settings = os.path.join(folder, "plugins", "Qualmira.ini")
    entries.append(("plugins/", "the plug-in folder the host reported" +
                    (" (Qualmira.ini: the settings file)" if os.path.isfile(settings) else " (empty: defaults)")))
    width = max(len(name) for name, _ in entries)
    print("Outputs in %s%s" % (shown(folder), os.sep))
    for name, what in entries:
        print("  %-*s  %s" % (width, name, what))


def print_phantom_spikes(item):
    spikes = item.results.get("phantomSpikes") or []
    if not spikes:
        return
    print("The phantom's injected spikes (volume as numbered in the CSV file, slice as in quicklook.png):")
    for s in spikes:
        print("  volume %4d: voxel x %d, y %d, z %d (slice %d)" % (s["t"] + 1, s["x"], s["y"], s["z"], s["z"] + 1))


def summary_cells(item):
    if item.results is None:
        return ["-", "-", "-", "-", "error: " + item.reason]
    s = item.results["summary"]
    dims = "x".join(str(d) for d in s["dims"])
    tsnr = s["medianTsnr"]
    tsnr = "-" if tsnr is None else tsnr if isinstance(tsnr, str) else "%.1f" % tsnr
    outliers = "-" if s["volumesWithOutliers"] is None else str(s["volumesWithOutliers"])
    spikes = "-" if s["totalSpikes"] is None else str(s["totalSpikes"])
    result = item.status + (": " + item.reason if item.reason else "")
    return [dims, tsnr, outliers, spikes, result]


def print_summary(inputs, drop):
    heading = ["file", "dimensions", "median TSNR", "volumes with outliers", "spikes", "result"]
    rows = [[item.label] + summary_cells(item) for item in inputs]
    widths = [max(len(r[i]) for r in rows + [heading]) for i in range(len(heading))]
    right = {2, 3, 4}

    def line(cells):
        parts = [c.rjust(widths[i]) if i in right else c.ljust(widths[i]) for i, c in enumerate(cells)]
        return "  ".join(parts).rstrip()

    print()
    print("Summary (median TSNR over the voxels with temporal mean above 100; counts from each CSV file%s)" %
          (", after dropping the first %d volumes" % drop if drop else ""))
    print(line(heading))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def print_single_summary(item):
    s = item.results["summary"]
    parts = []
    if s["medianTsnr"] is not None:
        tsnr = s["medianTsnr"]
        parts.append("median TSNR %s over %d voxels with temporal mean above 100" %
                     (tsnr if isinstance(tsnr, str) else "%.1f" % tsnr, s["brightVoxels"]))
    if s["volumesWithOutliers"] is not None:
        parts.append("%d volumes with outliers, %d spikes" % (s["volumesWithOutliers"], s["totalSpikes"]))
    if parts:
        print("Summary: " + "; ".join(parts))


def main(argv):
    args = parse_arguments(argv)
    if not os.path.isfile(HOST) or not os.access(HOST, os.X_OK) or not os.path.isfile(PLUGIN):
        error_line("the stand-in host or the plug-in is not built (%s, %s); ./qualmira run builds them" %
                   (HOST, PLUGIN))
        return 2

    # Everything that can be checked cheaply is checked before the first run.
    errors = []
    inputs = []
    if args.files:
        for f in args.files:
            problem = check_readable(f, "")
            if problem:
                errors.append(problem)
            inputs.append(Input(f, os.path.abspath(f), input_name(f)))
    else:
        inputs.append(Input(PHANTOM_NAME, None, PHANTOM_NAME))
    if args.settings:
        problem = check_readable(args.settings, "the settings file ")
        if problem:
            errors.append(problem)
    if not errors:
        out = os.path.abspath(args.out)
        problem = check_output_root(out, args.out)
        errors += [problem] if problem else plan_folders(inputs, out)
    if errors:
        for e in errors:
            error_line(e)
        return 2

    for item in inputs:
        if item.path is None:
            what = "the synthetic phantom %s (seed %d)" % (args.phantom, args.seed)
        else:
            what = item.label
        print("== Qualmira on %s -> %s" % (what, shown(item.folder)), flush=True)
        try:
            run_input(item, args)
        except KeyboardInterrupt:
            error_line("interrupted; nothing of %s was kept" % item.label)
            return 130
        sys.stdout.flush()
        if item.results is not None:
            print_outputs(item)
            if item.path is None:
                print_phantom_spikes(item)
            if len(inputs) == 1:
                print_single_summary(item)
        print(flush=True)

    if len(inputs) > 1:
        print_summary(inputs, args.drop_volumes)
        print("Output folders under %s%s" % (shown(os.path.abspath(args.out)), os.sep))
    if any(item.status == "error" for item in inputs):
        return 2
    if any(item.status == "failed" for item in inputs):
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:  # between runs: every finished folder is complete
        error_line("interrupted")
        sys.exit(130)
