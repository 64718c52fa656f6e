"""Shared pieces of the whole-run tests: inputs, the run's events in order, and map comparisons."""

import os
import struct

import harness
import reference_stats


def nibabel_data(name):
    import nibabel
    return os.path.join(os.path.dirname(nibabel.__file__), "tests", "data", name)


# A real acquisition (17 x 21 x 3 voxels, 20 volumes, int16) and a larger one with two volumes.
FUNCTIONAL = nibabel_data("functional.nii")
EXAMPLE_4D = nibabel_data("example4d.nii.gz")
# A small phantom with enough volumes for its four injected spikes.
PHANTOM = "12x10x6x40"
PHANTOM_DIMS = (12, 10, 6)
PHANTOM_VOLUMES = 40

SUCCESS_LINE = "Plugin Successfully completed"
NO_VMR = ("This plugin requires a VMR to operate. Make sure that a VMR is open and that its window is "
          "selected.")
NO_VTC = ("This plugin requires a VTC to operate.\nMake sure that you choose the LOAD VTC IN WORKING MEMORY "
          "option when you link it to the VMR.")
RELINK = "Relink the VTC and make sure to choose the LOAD VTC IN WORKING MEMORY option."
GRID_MISMATCH = "Dimensions of VTC and VMP don't match\nUnexpected end of Plugin"


def events(run, run_index=0):
    """The run's host calls in order: log texts and message boxes with their text, others by name."""
    out = []
    for call in run.transcript:
        if call["run"] != run_index:
            continue
        if call["entry"] == "scLogText":
            out.append("log: " + call["args"][0])
        elif call["entry"] == "scMessageBox":
            out.append("box: " + call["args"][0])
        else:
            out.append(call["entry"])
    return out


def output_file(run, name):
    """Bytes of a file the run left in its output folder (None when there is none)."""
    path = os.path.join(run.folder, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def vtc_dump_path(workspace, label):
    """Where a host run writes its VTC values (--save-vtc), as the test and as the host see it."""
    path = workspace.path(label + ".vtc-values")
    return path, harness.host_path(path)


def float32_bits(values):
    """Bit patterns of float32 values (a numpy float32 array or Python floats already single)."""
    return [struct.unpack("<I", struct.pack("<f", float(v)))[0] for v in values]


def is_nan_bits(bits):
    return (bits & 0x7F800000) == 0x7F800000 and (bits & 0x007FFFFF) != 0


def map_mismatches(got, expected):
    """Voxels whose float32 bit patterns differ; any two NaNs count as the same class."""
    got_bits = float32_bits(got)
    expected_bits = float32_bits(expected)
    if len(got_bits) != len(expected_bits):
        return [("length", len(got_bits), len(expected_bits))]
    return [(v, "%08x" % g, "%08x" % e) for v, (g, e) in enumerate(zip(got_bits, expected_bits))
            if g != e and not (is_nan_bits(g) and is_nan_bits(e))]


def appended_maps(run, first_index=0):
    """The maps a run appended, from `first_index` on (maps present before keep their places)."""
    return run.maps["maps"][first_index:]


def replace_folder(text, run):
    """A log text with the run's output folder written as <out>, for comparing runs."""
    return text.replace(harness.host_path(run.folder), "<out>")


def expected_sweep(values, dims, volumes, settings):
    return reference_stats.sweep_voxels(values, dims, volumes, settings["maxDeviation"],
                                        settings["spikeDefinition"])


def settings_with(**changes):
    settings = dict(reference_stats.DEFAULT_SETTINGS)
    settings.update(changes)
    return settings


def expected_events(settings, dims, volumes, plugins_folder, csv_path=None, parameters_found=True, result=None):
    """Every host call of a successful run with `settings`, in order (see `events`)."""
    nx, ny, nz = dims
    out = ["scShowLogTab", "scGetVersionOfSulcora", "log: " + harness.START_LINE, "scGetCurrentVMR",
           "scGetVTCOfCurrentVMR", "log: VTC dimensions x:%d, y:%d, z:%d, t:%d" % (nx, ny, nz, volumes),
           "scGetPluginsPath", "log: Looking for parameters in %s/Qualmira.ini" % plugins_folder]
    if not parameters_found:
        out.append("log: File not found, using default parameters!")
    out += ["log: " + line for line in reference_stats.parameter_table(settings)]
    if settings["deletePresentMaps"]:
        out.append("scDeleteNRVMPsOfCurrentVMR")
    maps = reference_stats.enabled_maps(settings)
    for title, _ in maps:
        out += ["scCreateNRVMPsForCurrentVMR", "log: Added the %s VMP" % title, "scGetNRVMPsOfCurrentVMR",
                "scGetNRVMPOfCurrentVMR", "scSetNRVMPParametersOfCurrentVMR"]
    out.append("log: Starting calculations")
    if settings["outliersToLog"]:
        out += ["log: " + line for line in reference_stats.listing_lines(result)]
    if settings["outliersToCsv"]:
        out.append("log: The outlier data was saved to: \n%s" % csv_path)
    out += ["scSetNRVMPParametersOfCurrentVMR"] * len(maps)
    out += ["scUpdateActiveWindow", "log: " + SUCCESS_LINE]
    return out


def log_lines_of(event_list):
    return [e[len("log: "):] for e in event_list if e.startswith("log: ")]


def run_many(workspace, jobs):
    """Runs the host once per (arguments, keyword arguments of run_host), several at a time."""
    with harness.concurrent.futures.ThreadPoolExecutor(max_workers=harness.PARALLEL_RUNS) as pool:
        futures = [pool.submit(harness.run_host, workspace, *args, **kwargs) for args, kwargs in jobs]
        return [f.result() for f in futures]
