// The Weisskoff analysis of a phantom slice: how the ROI mean's fluctuation falls with the ROI's width.
#pragma once

#include <vector>

#include "series/phantom_slice.h"
#include "series/polynomial_trend.h"

// For widths n = 1 .. maxWidth, ROIs around (cx, cy): CV(n), the sample standard deviation of the
// residuals of the ROI-mean series after `trend`'s fit divided by the mean of the raw series, into
// `cv` (maxWidth values). False when the memory cannot be had.
bool weisskoffCurve(const PhantomSlice& slice, int cx, int cy, int maxWidth, const PolynomialTrend& trend,
                    std::vector<double>& cv);

// The radius of decorrelation CV(1) / CV(N) of a curve of N values; NaN for an empty curve.
double radiusOfDecorrelation(const std::vector<double>& cv);
