"""Detrended TSNR and the phantom stability measures recomputed in numpy from their definitions: numpy's
least-squares fit (numpy.linalg.lstsq) of Legendre polynomials (numpy.polynomial.legendre) over the
volumes, its FFT and plain array statistics, all in double precision."""

import math

import numpy
from numpy.polynomial import legendre


def trend_basis(count, order):
    """The Legendre polynomials up to `order` over `count` evenly spaced samples on [-1, 1]."""
    x = 2.0 * numpy.arange(count) / (count - 1) - 1.0 if count > 1 else numpy.zeros(1)
    return legendre.legvander(x, order)


def fit_rows(series, order):
    """The least-squares fit of each row of `series` (rows x volumes)."""
    basis = trend_basis(series.shape[1], order)
    coefficients = numpy.linalg.lstsq(basis, series.T, rcond=None)[0]
    return (basis @ coefficients).T


def detrended_tsnr(values, assessed, order):
    """x, y, z float32 map: mean / sample sd of the residuals, where `assessed` (x, y, z) holds; 0 elsewhere."""
    nt = values.shape[3]
    series = values.reshape(-1, nt).astype(numpy.float64)
    residuals = series - fit_rows(series, order)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        tsnr = series.mean(axis=1) / residuals.std(axis=1, ddof=1)
    return numpy.where(assessed.reshape(-1), tsnr, 0.0).astype(numpy.float32).reshape(values.shape[:3])


def roi_box(cx, cy, width, nx, ny):
    """(x0, x1, y0, y1), bounds included: `width` voxels around the centre, an even width reaching one
    voxel further down, clipped to the image."""
    low = width // 2
    return max(0, cx - low), min(nx - 1, cx - low + width - 1), max(0, cy - low), min(ny - 1, cy - low + width - 1)


def phantom_measures(values, roi=21, drop=2, repetition_time=2.0):
    """Every measure of a phantom scan (x, y, z, t values) on its central slice, as a dict."""
    nx, ny, nz, _ = values.shape
    data = values[:, :, nz // 2, drop:].astype(numpy.float64)  # x, y, t
    nt = data.shape[2]
    rows = data.reshape(-1, nt)
    signal = data.mean(axis=2)
    noise = (rows - fit_rows(rows, 2)).std(axis=1, ddof=1).reshape(nx, ny)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        sfnr = signal / noise
    paired = nt - nt % 2
    static = data[:, :, 0:paired:2].sum(axis=2) - data[:, :, 1:paired:2].sum(axis=2)
    bright = signal > 0.1 * signal.max()
    weights = signal[bright]
    xs, ys = numpy.nonzero(bright)
    cx = int(math.floor((weights * xs).sum() / weights.sum() + 0.5))
    cy = int(math.floor((weights * ys).sum() / weights.sum() + 0.5))
    x0, x1, y0, y1 = roi_box(cx, cy, roi, nx, ny)
    box = (slice(x0, x1 + 1), slice(y0, y1 + 1))
    roi_signal = signal[box].mean()
    variance = static[box].var(ddof=1)
    series = data[box].mean(axis=(0, 1))
    fit = fit_rows(series[None, :], 2)[0]
    residuals = series - fit
    cv = []
    for width in range(1, roi + 1):
        a0, a1, b0, b1 = roi_box(cx, cy, width, nx, ny)
        s = data[a0:a1 + 1, b0:b1 + 1].mean(axis=(0, 1))
        cv.append((s - fit_rows(s[None, :], 2)[0]).std(ddof=1) / s.mean())
    return {
        "centre": (cx, cy), "roi": (x0, x1, y0, y1), "signal": signal, "noise": noise, "sfnr_image": sfnr,
        "static": static, "sfnr": sfnr[box].mean(), "snr": roi_signal / math.sqrt(variance / nt),
        "roi_signal": roi_signal, "series": series, "fit": fit, "mean": series.mean(),
        "fluctuation": 100.0 * residuals.std(ddof=1) / series.mean(),
        "drift": 100.0 * (fit.max() - fit.min()) / series.mean(),
        "spectrum": numpy.abs(numpy.fft.rfft(residuals)) / nt,
        "frequencies": numpy.fft.rfftfreq(nt, d=repetition_time),
        "cv": numpy.array(cv), "rdc": cv[0] / cv[-1], "volumes": nt,
    }
