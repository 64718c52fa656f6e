// Legendre trends: the basis built once per series length, the fit a projection onto it.
#include "series/polynomial_trend.h"

#include <cmath>

#include "common/no_throw_vector.h"

namespace {

// P_k(x) by the three-term recurrence.
double legendre(int k, double x) {
    double previous = 1.0, current = x;
    if (k == 0) return previous;
    for (int n = 1; n < k; ++n) {
        const double next = ((2.0 * n + 1.0) * x * current - n * previous) / (n + 1.0);
        previous = current;
        current = next;
    }
    return current;
}

double dot(const double* a, const double* b, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

bool makePolynomialTrend(int count, int order, PolynomialTrend& trend) {
    trend = PolynomialTrend();
    if (count < 1 || order < 0 || order > kMaxTrendOrder) return false;
    const int fitted = order < count - 1 ? order : count - 1;
    if (!resizeNoThrow(trend.basis, std::size_t(fitted + 1) * std::size_t(count))) return false;
    trend.count = count;
    trend.order = fitted;
    for (int k = 0; k <= fitted; ++k) {
        double* q = trend.basis.data() + std::size_t(k) * std::size_t(count);
        for (int t = 0; t < count; ++t) {
            const double x = count > 1 ? 2.0 * t / (count - 1) - 1.0 : 0.0;
            q[t] = legendre(k, x);
        }
        // Gram-Schmidt twice against the earlier ones: the sampled polynomials are nearly
        // orthogonal already, the second pass removes what rounding left.
        for (int pass = 0; pass < 2; ++pass) {
            for (int j = 0; j < k; ++j) {
                const double* p = trend.basis.data() + std::size_t(j) * std::size_t(count);
                const double c = dot(p, q, count);
                for (int t = 0; t < count; ++t) q[t] -= c * p[t];
            }
        }
        const double norm = std::sqrt(dot(q, q, count));
        for (int t = 0; t < count; ++t) q[t] /= norm;
    }
    return true;
}

void removeTrend(const PolynomialTrend& trend, const double* values, double* residuals) {
    const int n = trend.count;
    // Centred first, so that a large mean does not swamp the slow part in rounding.
    double mean = 0.0;
    for (int t = 0; t < n; ++t) mean += values[t];
    mean /= n;
    for (int t = 0; t < n; ++t) residuals[t] = values[t] - mean;
    for (int k = 1; k <= trend.order; ++k) {
        const double* q = trend.basis.data() + std::size_t(k) * std::size_t(n);
        const double c = dot(q, residuals, n);
        for (int t = 0; t < n; ++t) residuals[t] -= c * q[t];
    }
}

void fitTrend(const PolynomialTrend& trend, const double* values, double* fitted) {
    removeTrend(trend, values, fitted);
    for (int t = 0; t < trend.count; ++t) fitted[t] = values[t] - fitted[t];
}

double residualSd(const PolynomialTrend& trend, const double* values, double* scratch) {
    removeTrend(trend, values, scratch);
    return std::sqrt(dot(scratch, scratch, trend.count) / (trend.count - 1));
}
