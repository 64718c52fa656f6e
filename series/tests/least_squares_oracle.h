// The tests' own least-squares fit: normal equations in the monomials of t, solved by Gaussian
// elimination in long double. Another route to the same fit than the code's orthonormal basis.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

inline std::vector<double> monomialFit(const std::vector<double>& y, int order) {
    const int n = int(y.size());
    const int k = order + 1 < n ? order + 1 : n;
    // t scaled to [-1, 1] keeps the equations well conditioned.
    auto at = [&](int t) { return n > 1 ? 2.0L * t / (n - 1) - 1.0L : 0.0L; };
    std::vector<std::vector<long double>> a(std::size_t(k), std::vector<long double>(std::size_t(k + 1), 0.0L));
    for (int t = 0; t < n; ++t) {
        std::vector<long double> power(std::size_t(k), 1.0L);
        for (int i = 1; i < k; ++i) power[std::size_t(i)] = power[std::size_t(i - 1)] * at(t);
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) a[std::size_t(i)][std::size_t(j)] += power[std::size_t(i)] * power[std::size_t(j)];
            a[std::size_t(i)][std::size_t(k)] += power[std::size_t(i)] * y[std::size_t(t)];
        }
    }
    for (int c = 0; c < k; ++c) {
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(a[std::size_t(r)][std::size_t(c)]) > std::fabs(a[std::size_t(pivot)][std::size_t(c)])) pivot = r;
        std::swap(a[std::size_t(c)], a[std::size_t(pivot)]);
        for (int r = 0; r < k; ++r) {
            if (r == c) continue;
            const long double f = a[std::size_t(r)][std::size_t(c)] / a[std::size_t(c)][std::size_t(c)];
            for (int j = c; j <= k; ++j) a[std::size_t(r)][std::size_t(j)] -= f * a[std::size_t(c)][std::size_t(j)];
        }
    }
    std::vector<double> fit(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        long double value = 0.0L, power = 1.0L;
        for (int i = 0; i < k; ++i, power *= at(t))
            value += a[std::size_t(i)][std::size_t(k)] / a[std::size_t(i)][std::size_t(i)] * power;
        fit[std::size_t(t)] = double(value);
    }
    return fit;
}

// The sample standard deviation of y - fit.
inline double residualSdOf(const std::vector<double>& y, const std::vector<double>& fit) {
    long double sum = 0.0L;
    for (std::size_t t = 0; t < y.size(); ++t) sum += (long double)(y[t] - fit[t]) * (y[t] - fit[t]);
    return double(std::sqrt(sum / (y.size() - 1)));
}

// A reproducible noise series: uniform values in [-1, 1), each from a 64-bit mix of (seed, index),
// so that series of neighbouring seeds are unrelated.
inline std::vector<double> noiseSeries(int n, unsigned seed) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned long long z = (static_cast<unsigned long long>(seed) << 32) + i + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        out[i] = double(z >> 11) / double(1ULL << 53) * 2.0 - 1.0;
    }
    return out;
}
