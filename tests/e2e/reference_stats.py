"""A plain, slow re-computation of what a run should produce, for comparing with the plug-in's output.

Every statistic follows the arithmetic the plug-in promises: terms in double precision, every running
sum rounded to single precision after each addition, every result rounded to single precision, the
guards 0.01 and 100 and the factor 0.5 in double precision. Python floats are doubles, so `single`
rounds through a 4-byte IEEE pattern. Division follows IEEE (x/0 is an infinity or NaN) instead of
raising, because such results are ordinary map values at the edges.
"""

import math
import re
import struct

SD_GUARD = 0.01
MEAN_THRESHOLD = 100.0


def single(x):
    """x rounded to the nearest float32, as a Python float (exactly representable in double)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        # Beyond the float32 range a C conversion gives an infinity of the same sign.
        return math.copysign(math.inf, x)


def float_bits(x):
    """The float32 bit pattern of a value that is already single precision."""
    return struct.unpack("<I", struct.pack("<f", x))[0]


def divide(a, b):
    """a / b in IEEE double arithmetic."""
    if b != 0.0:
        return a / b
    if a == 0.0 or math.isnan(a):
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def time_course_mean(x):
    s = 0.0
    for value in x:
        s = single(s + value)
    return single(divide(s, float(len(x))))


def time_course_std_dev(x):
    m = time_course_mean(x)
    s = 0.0
    for value in x:
        d = value - m
        s = single(s + d * d)
    v = single(divide(s, float(len(x) - 1)))
    return single(math.sqrt(v)) if not math.isnan(v) else math.nan


def time_course_min_max(x):
    lowest = highest = x[0]
    for value in x[1:]:
        if highest < value:
            highest = value
        if lowest > value:
            lowest = value
    return lowest, highest


def lagged_auto_correlation(x, lag):
    count = len(x)
    m = time_course_mean(x)
    n = count - count % 2 - lag
    s = 0.0
    for i in range(max(n, 0)):
        s = single(s + (x[i] - m) * (x[i + lag] - m))
    sd = time_course_std_dev(x)
    if sd > SD_GUARD:
        return single(divide(s, (n * sd) * sd))
    return 0.0


class SweepResult:
    """Map values in voxel order (x fastest) and the per-volume counts."""

    def __init__(self, voxels, volumes):
        self.tsnr = [0.0] * voxels
        self.outlier = [0.0] * voxels
        self.autocorr = [0.0] * voxels
        self.outlier_counts = [0] * volumes
        self.spike_counts = [0] * volumes


def sweep_voxels(values, dims, volume_count, max_deviation=4.0, spike_definition=3.0):
    """`values`: the VTC's int16 values in the host's order (each voxel's series in turn, x fastest).
    The thresholds are the settings' single-precision values."""
    nx, ny, nz = dims
    t_count = volume_count
    max_deviation = single(max_deviation)
    spike_definition = single(spike_definition)
    voxels = max(nx, 0) * max(ny, 0) * max(nz, 0)
    result = SweepResult(voxels, max(t_count, 0))
    for v in range(voxels):
        series = [float(values[v * t_count + t]) for t in range(t_count)]
        sd = time_course_std_dev(series)
        mean = time_course_mean(series)
        assessed = mean > MEAN_THRESHOLD
        u = []
        for t, value in enumerate(series):
            if sd > SD_GUARD:
                z = single(divide(value - mean, sd))
                u.append(z)
                if abs(z) > max_deviation and assessed:
                    result.outlier_counts[t] += 1
            else:
                u.append(single(value - mean))
        if assessed and t_count >= 2:
            last = t_count - 1
            for t in range(t_count):
                if t == 0:
                    step = single(u[0] - u[1])
                elif t == last:
                    step = single(u[last] - u[last - 1])
                else:
                    step = single(u[t] - 0.5 * (u[t - 1] + u[t + 1]))
                if abs(u[t]) > max_deviation and abs(step) > spike_definition:
                    result.spike_counts[t] += 1
        if assessed:
            result.tsnr[v] = single(divide(mean, sd))
            a2 = lagged_auto_correlation(u, 2)
            a1 = lagged_auto_correlation(u, 1)
            result.autocorr[v] = single(a1 + a2)
            lowest, highest = time_course_min_max(u)
            result.outlier[v] = lowest if highest < -lowest else highest
    return result


# Texts of the report and the log, formatted here independently of the plug-in.

def general6(x):
    """A float32 setting as C's %g writes it widened to double, with an exponent of three digits or more."""
    text = "%g" % x
    return re.sub(r"e([+-])(\d+)$", lambda m: "e%s%03d" % (m.group(1), int(m.group(2))), text)


def csv_text(result, max_deviation, spike_definition):
    """The CSV file's bytes: header and one line per volume, CR LF after every line."""
    lines = ["Volume, Outliers (stddev>%s), Spikes (stddev:%s)" % (general6(single(max_deviation)),
                                                                   general6(single(spike_definition)))]
    for v, (outliers, spikes) in enumerate(zip(result.outlier_counts, result.spike_counts), start=1):
        lines.append("%d,%d,%d" % (v, outliers, spikes))
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def listing_lines(result):
    lines = ["Number of deviating voxels (std>4) per volume"]
    for v, (outliers, spikes) in enumerate(zip(result.outlier_counts, result.spike_counts), start=1):
        lines.append("Volume %3d: %5d, of which %5d spikes" % (v, outliers, spikes))
    return lines


DEFAULT_SETTINGS = {
    "maxDeviation": 4.0, "spikeDefinition": 3.0, "deletePresentMaps": True, "createTsnrMap": True,
    "createOutlierMap": True, "createAutocorrMap": False, "outliersToLog": False, "outliersToCsv": True,
    "addVtcNameToMapNames": True,
}


def parameter_table(settings):
    def switch(name):
        return "Yes" if settings[name] else "No "

    return [
        "===== The following parameters are used =====",
        "| Delete Present VMPS: %s                  |" % switch("deletePresentMaps"),
        "| Add VTC Name to VMP Names: %s            |" % switch("addVtcNameToMapNames"),
        "| Create TSNR Map: %s                      |" % switch("createTsnrMap"),
        "| Create Lagged Autocorrelation Map: %s    |" % switch("createAutocorrMap"),
        "| Create Outlier Map: %s                   |" % switch("createOutlierMap"),
        "| Maximum Deviation: %1.1f                    |" % single(settings["maxDeviation"]),
        "| Spike Definition: %1.1f                     |" % single(settings["spikeDefinition"]),
        "| Write temporal outliers to Logtab: %s    |" % switch("outliersToLog"),
        "| Write temporal outliers to CSV file: %s  |" % switch("outliersToCsv"),
        "=============================================",
    ]


MAP_KINDS = [  # (setting, title, result field) in the order the maps are appended
    ("createTsnrMap", "TSNR", "tsnr"),
    ("createOutlierMap", "Outliers (max stddev)", "outlier"),
    ("createAutocorrMap", "1+2 Lagged AutoCorrelation", "autocorr"),
]


def enabled_maps(settings):
    return [(title, field) for setting, title, field in MAP_KINDS if settings[setting]]


# Inputs as the host holds them.

def physical_values(image):
    """A NIfTI image's values as a VTC gets them (float64, x, y, z, t): where the header sets a scaling,
    scl_slope x stored + scl_inter in double precision, rounded half to even; else the stored values."""
    import numpy
    stored = numpy.asarray(image.dataobj.get_unscaled(), dtype=numpy.float64)
    slope, inter = numpy.float64(image.dataobj.slope), numpy.float64(image.dataobj.inter)
    if slope == 1 and inter == 0:
        return stored
    return numpy.rint(stored * slope + inter)


def vtc_values_from_nifti(path, scaling=True):
    """The int16 values the host holds for a 4-D int16 NIfTI file (its physical values, see physical_values,
    or with `scaling` off the stored ones) in the host's order, and (nx, ny, nz, nt)."""
    import nibabel
    import numpy
    image = nibabel.load(path)
    stored = numpy.asarray(image.dataobj.get_unscaled())
    assert stored.dtype == numpy.int16, stored.dtype
    data = physical_values(image).astype(numpy.int16) if scaling else stored
    nx, ny, nz, nt = data.shape
    ordered = numpy.transpose(data, (2, 1, 0, 3)).reshape(-1)  # t fastest, then x, y, z
    return [int(v) for v in ordered], (nx, ny, nz, nt)


def vtc_values_from_dump(path):
    """The values a host wrote with --save-vtc."""
    with open(path, "rb") as f:
        data = f.read()
    return list(struct.unpack("<%dh" % (len(data) // 2), data))
