// Slow trends of evenly spaced series: the least-squares fit of Legendre polynomials up to an order.
#pragma once

#include <cstddef>
#include <vector>

// The highest order a trend may have.
constexpr int kMaxTrendOrder = 3;

// An orthonormal basis of the polynomials up to `order` over the samples 0 .. count - 1: the
// Legendre polynomials over the samples mapped onto [-1, 1], orthonormalised. The fit of a series
// is its projection onto them; the order is at most count - 1 (a series of n values is fitted
// exactly by a polynomial of order n - 1).
struct PolynomialTrend {
    int count = 0;
    int order = 0;              // as fitted: the asked order, at most count - 1
    std::vector<double> basis;  // (order + 1) x count, one polynomial after the other
};

// False when the memory for it cannot be had, `count` is below 1 or `order` outside 0 .. kMaxTrendOrder.
bool makePolynomialTrend(int count, int order, PolynomialTrend& trend);

// The fitted values of `values` (count of them) into `fitted`.
void fitTrend(const PolynomialTrend& trend, const double* values, double* fitted);

// The residuals of `values` after the fit into `residuals` (may be `values` itself).
void removeTrend(const PolynomialTrend& trend, const double* values, double* residuals);

// The sample standard deviation (divisor count - 1) of the residuals after the fit; NaN for one value.
double residualSd(const PolynomialTrend& trend, const double* values, double* scratch);
