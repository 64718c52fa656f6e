// The amplitude spectrum against the transform summed in long double with angles 2 pi k t / n.
#include "series/amplitude_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "series/tests/least_squares_oracle.h"

namespace {

// The amplitude spectrum is checked twice: for noise of six lengths against a direct sum over the
// samples for each bin, and for a constant plus a cosine whose bins are known by hand. The direct
// sum keeps bins 0 to n / 2, because the later bins of a real series mirror these: 7 values give
// bins 0 to 3. The frequencies of the bins and the refusal of an empty series follow at the end.
std::vector<double> straightSpectrum(const std::vector<double>& x) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const std::size_t n = x.size();
    std::vector<double> out;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<long double> sum = 0.0L;
        for (std::size_t t = 0; t < n; ++t) sum += std::polar((long double)x[t], -2.0L * pi * k * t / n);
        out.push_back(double(std::abs(sum) / n));
    }
    return out;
}

class TheSpectrum : public ::testing::TestWithParam<int> {};

TEST_P(TheSpectrum, IsTheTransformsMagnitudeOverTheCount) {
    const int n = GetParam();
    const std::vector<double> x = noiseSeries(n, unsigned(n));
    std::vector<double> amplitude;
    ASSERT_TRUE(amplitudeSpectrum(x.data(), n, amplitude));
    const std::vector<double> expected = straightSpectrum(x);
    ASSERT_EQ(amplitude.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(amplitude[k], expected[k], 1e-12) << "bin " << k;
}

// Length 1 has bin 0 alone, odd lengths have no bin at half the sampling rate, and 7, 198 and 501
// are not powers of two.
INSTANTIATE_TEST_SUITE_P(Lengths, TheSpectrum, ::testing::Values(1, 2, 7, 64, 198, 501));

TEST(TheSpectrumOfAKnownSeries, HoldsAConstantAtZeroAndACosineAtItsFrequency) {
    const int n = 100;
    std::vector<double> x(n);
    for (int t = 0; t < n; ++t) x[std::size_t(t)] = 3.0 + 2.0 * std::cos(2.0 * 3.14159265358979323846 * 7.0 * t / n);
    std::vector<double> amplitude;
    ASSERT_TRUE(amplitudeSpectrum(x.data(), n, amplitude));
    ASSERT_EQ(amplitude.size(), 51u);
    // Seven whole periods fit into the 100 samples, so nothing leaks into other bins. The cosine's
    // amplitude 2 is split between bin 7 and its mirror, bin 93, which leaves 2 / 2 = 1 here.
    for (std::size_t k = 0; k < amplitude.size(); ++k)
        EXPECT_NEAR(amplitude[k], k == 0 ? 3.0 : k == 7 ? 1.0 : 0.0, 1e-12) << "bin " << k;
}

TEST(TheSpectrumOfAKnownSeries, HasFrequenciesInHertzFromTheRepetitionTime) {
    const std::vector<double> f = spectrumFrequencies(5, 2.0);
    // Five samples 2 s apart span 10 s, so the 5 / 2 + 1 = 3 bins lie 0.1 Hz apart.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_DOUBLE_EQ(f[0], 0.0);
    EXPECT_DOUBLE_EQ(f[1], 0.1);
    EXPECT_DOUBLE_EQ(f[2], 0.2);
    std::vector<double> amplitude;
    EXPECT_FALSE(amplitudeSpectrum(nullptr, 0, amplitude));
}

}  // namespace
