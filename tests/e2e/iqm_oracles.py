"""Image-quality metrics of a 4-D series recomputed here in double precision with numpy, straight from their
definitions, to check the metrics file `qualmira run` writes for each run.

`values` is a float64 array (x, y, z, t) of what the run measured (the values handed to the plug-in, after
any dropped volumes), `mask` a boolean array (x, y, z). Each function returns a float, or None where the
metric is undefined for the data.
"""

import math

import numpy

TSNR_SD_FLOOR = 1e-3       # a voxel whose (ddof 0) sd is at most this scores 0
DVARS_VARIANCE_TOL = 1e-7  # voxels whose robust sd is at most this are left out of DVARS
DVARS_SCALE = 1000.0       # the masked values are scaled to a median of this
OUTLIER_P = 0.001          # the outlier count's tail probability, shared by the N volumes
DUMMY_WINDOW = 50          # volumes the non-steady-state search looks at
DUMMY_Z = 3.5


def masked_series(values, mask):
    """Voxels of the mask x volumes, float64."""
    return numpy.asarray(values, dtype=numpy.float64)[numpy.asarray(mask, dtype=bool)]


def tsnr(values, mask):
    series = masked_series(values, mask)
    if series.shape[0] == 0 or series.shape[1] == 0:
        return None
    mean = series.mean(axis=1)
    sd = series.std(axis=1)
    scores = numpy.zeros_like(mean)
    varying = sd > TSNR_SD_FLOOR
    scores[varying] = mean[varying] / sd[varying]
    return float(numpy.median(scores))


def upper_normal_quantile(p):
    """z with P(Z > z) = p for a standard normal Z (scipy's inverse survival function)."""
    from scipy.stats import norm
    return float(norm.isf(p))


def aor(values, mask):
    series = masked_series(values, mask)
    voxels, volumes = series.shape
    if voxels == 0 or volumes < 5:
        return None
    median = numpy.median(series, axis=1)
    deviation = numpy.abs(series - median[:, None])
    mad = numpy.median(deviation, axis=1)
    limit = upper_normal_quantile(OUTLIER_P / volumes) * math.sqrt(math.pi / 2.0) * mad
    outlying = (deviation > limit[:, None]) & (mad > 0)[:, None]
    fractions = outlying.sum(axis=0) / voxels
    return float(fractions.mean())


def lower_percentile(series, q):
    """Per row, the element at floor(q/100 * (n - 1)) of the sorted row ('lower' interpolation)."""
    ordered = numpy.sort(series, axis=1)
    return ordered[:, int(math.floor(q / 100.0 * (series.shape[1] - 1)))]


def dvars(values, mask):
    """(dvars_nstd, dvars_std, dvars_vstd), each the mean over frames; None for all three when undefined."""
    series = masked_series(values, mask)
    if series.shape[0] == 0 or series.shape[1] < 3:
        return None
    middle = numpy.median(series)
    if middle == 0:
        return None
    series = series / middle * DVARS_SCALE
    robust_sd = (lower_percentile(series, 75) - lower_percentile(series, 25)) / 1.349
    kept = robust_sd > DVARS_VARIANCE_TOL
    series, robust_sd = series[kept], robust_sd[kept]
    if series.shape[0] == 0:
        return None
    centred = series - series.mean(axis=1)[:, None]
    ar1 = (centred[:, :-1] * centred[:, 1:]).sum(axis=1) / (centred * centred).sum(axis=1)
    diff_sd = numpy.sqrt(2.0 * (1.0 - ar1)) * robust_sd
    difference = numpy.diff(series, axis=1)
    nstd = numpy.sqrt((difference ** 2).mean(axis=0))
    std = nstd / diff_sd.mean()
    vstd = numpy.sqrt(((difference / diff_sd[:, None]) ** 2).mean(axis=0))
    return float(nstd.mean()), float(std.mean()), float(vstd.mean())


def gcor(values, mask):
    series = masked_series(values, mask)
    if series.shape[0] == 0 or series.shape[1] < 2:
        return None
    centred = series - series.mean(axis=1)[:, None]
    length = numpy.sqrt((centred * centred).sum(axis=1))
    unit = numpy.zeros_like(centred)
    varying = length > 0
    unit[varying] = centred[varying] / length[varying][:, None]
    average = unit.mean(axis=0)
    return float((average * average).sum())


def dummy_trs(values_before_drop):
    """Leading volumes among the first 50 whose whole-image mean has a modified z-score above 3.5."""
    values = numpy.asarray(values_before_drop, dtype=numpy.float64)[..., :DUMMY_WINDOW]
    signal = values.reshape(-1, values.shape[-1]).mean(axis=0)
    if signal.size == 0:
        return None
    distance = numpy.abs(signal - numpy.median(signal))
    mad = numpy.median(distance)
    if mad == 0:
        return 0
    count = 0
    for score in 0.6745 * distance / mad:
        if not score > DUMMY_Z:
            break
        count += 1
    return count


def temporal_mean_statistics(values, mask):
    """Mean, median, sd (ddof 0), 5th and 95th percentile (linear) over the mask of each voxel's temporal mean."""
    series = masked_series(values, mask)
    if series.shape[0] == 0 or series.shape[1] == 0:
        return None
    mean = series.mean(axis=1)
    return {"mean": float(mean.mean()), "median": float(numpy.median(mean)), "sd": float(mean.std()),
            "p05": float(numpy.percentile(mean, 5)), "p95": float(numpy.percentile(mean, 95))}


def assessed_mask(values):
    """Voxels the plug-in assesses: a single-precision running mean (every sum rounded) above 100."""
    values = numpy.asarray(values, dtype=numpy.float32)
    total = numpy.zeros(values.shape[:3], dtype=numpy.float32)
    for t in range(values.shape[3]):
        total = (total + values[..., t]).astype(numpy.float32)
    mean = (total.astype(numpy.float64) / float(values.shape[3])).astype(numpy.float32)
    return mean.astype(numpy.float64) > 100.0


def all_metrics(values, mask, values_before_drop):
    """Every metric of the metrics file that has a MRIQC name and definition, keyed by that name."""
    out = {"tsnr": tsnr(values, mask), "aor": aor(values, mask), "gcor": gcor(values, mask),
           "dummy_trs": dummy_trs(values_before_drop)}
    three = dvars(values, mask)
    for i, name in enumerate(("dvars_nstd", "dvars_std", "dvars_vstd")):
        out[name] = None if three is None else three[i]
    return out
