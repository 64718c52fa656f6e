"""The plug-in's z-scores and outlier counts recomputed in numpy, per volume and slice, and the flags
of slice-volumes, all written out here from their definitions.

The z-scores follow the plug-in's arithmetic: the mean and the standard deviation are single-precision
running sums of double terms, rounded after every addition; each z is (x - mean) / sd in double,
rounded to single precision. numpy's float32 conversion of a double rounds to nearest, as C does, so
the loop over volumes (vectorised over voxels) gives the plug-in's numbers bit for bit.
"""

import numpy

SD_GUARD = 0.01
MEAN_THRESHOLD = 100.0


def plugin_mean_sd(series):
    """(mean, sd) as float32 per row of `series` (voxels x volumes, float64 whole numbers)."""
    count = series.shape[1]
    total = numpy.zeros(series.shape[0], dtype=numpy.float32)
    for t in range(count):
        total = (total.astype(numpy.float64) + series[:, t]).astype(numpy.float32)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        mean = (total.astype(numpy.float64) / count).astype(numpy.float32)
        squares = numpy.zeros(series.shape[0], dtype=numpy.float32)
        for t in range(count):
            d = series[:, t] - mean.astype(numpy.float64)
            squares = (squares.astype(numpy.float64) + d * d).astype(numpy.float32)
        variance = (squares.astype(numpy.float64) / (count - 1)).astype(numpy.float32)
        sd = numpy.sqrt(variance.astype(numpy.float64)).astype(numpy.float32)
    return mean, sd


def outliers_by_slice(values, max_deviation=4.0):
    """values: x, y, z, t (whole numbers). Returns (assessed per slice, outliers [t, z]) by the plug-in's
    rules: a voxel is assessed when its mean is above 100, an outlier at t when also its sd is above
    0.01 and |z| at t is above the threshold (a float32)."""
    nx, ny, nz, nt = values.shape
    limit = numpy.float32(max_deviation)
    assessed = numpy.zeros(nz, dtype=numpy.int64)
    outliers = numpy.zeros((nt, nz), dtype=numpy.int64)
    for z in range(nz):
        series = values[:, :, z, :].reshape(-1, nt).astype(numpy.float64)
        mean, sd = plugin_mean_sd(series)
        bright = mean.astype(numpy.float64) > MEAN_THRESHOLD
        assessed[z] = int(bright.sum())
        scored = bright & (sd.astype(numpy.float64) > SD_GUARD)
        if not scored.any():
            continue
        s = series[scored]
        score = ((s - mean[scored].astype(numpy.float64)[:, None]) / sd[scored].astype(numpy.float64)[:, None])
        score = score.astype(numpy.float32)
        outliers[:, z] = (numpy.abs(score) > limit).sum(axis=0)
    return assessed, outliers


def slice_fractions(assessed, outliers):
    """outliers / assessed as float64, NaN for a slice without assessed voxels."""
    with numpy.errstate(divide="ignore", invalid="ignore"):
        return numpy.where(assessed[None, :] > 0, outliers / numpy.maximum(assessed, 1)[None, :], numpy.nan)


def flagged_slice_volumes(assessed, outliers):
    """[(volume from 1, slice from 0)] whose fraction is above the slice's median + 5 x 1.4826 x MAD
    over the volumes, above 0.05, with at least 3 outlier voxels."""
    fractions = slice_fractions(assessed, outliers)
    flagged = []
    nt, nz = outliers.shape
    limits = []
    for z in range(nz):
        if assessed[z] == 0:
            limits.append(numpy.nan)
            continue
        column = fractions[:, z]
        median = numpy.median(column)
        mad = numpy.median(numpy.abs(column - median))
        limits.append(median + 5 * 1.4826 * mad)
    for t in range(nt):
        for z in range(nz):
            if assessed[z] > 0 and fractions[t, z] > limits[z] and fractions[t, z] > 0.05 and outliers[t, z] >= 3:
                flagged.append((t + 1, z))
    return flagged
