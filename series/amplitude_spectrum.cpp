// The discrete Fourier transform summed directly: the series here are a few hundred volumes, and the
// angle of each term is taken from (k t mod n), so that no error grows with the series' length.
#include "series/amplitude_spectrum.h"

#include <cmath>
#include <cstdint>

#include "common/no_throw_vector.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

bool amplitudeSpectrum(const double* values, int count, std::vector<double>& amplitude) {
    amplitude.clear();
    if (count < 1) return false;
    const int bins = count / 2 + 1;
    std::vector<double> cosines, sines;
    if (!resizeNoThrow(amplitude, std::size_t(bins)) || !resizeNoThrow(cosines, std::size_t(count)) ||
        !resizeNoThrow(sines, std::size_t(count)))
        return false;
    for (int j = 0; j < count; ++j) {
        const double angle = kTwoPi * j / count;
        cosines[std::size_t(j)] = std::cos(angle);
        sines[std::size_t(j)] = std::sin(angle);
    }
    for (int k = 0; k < bins; ++k) {
        double re = 0.0, im = 0.0;
        std::int64_t phase = 0;  // k t mod n
        for (int t = 0; t < count; ++t) {
            re += values[t] * cosines[std::size_t(phase)];
            im -= values[t] * sines[std::size_t(phase)];
            phase += k;
            if (phase >= count) phase -= count;
        }
        amplitude[std::size_t(k)] = std::hypot(re, im) / count;
    }
    return true;
}

std::vector<double> spectrumFrequencies(int count, double repetitionTime) {
    std::vector<double> frequencies;
    for (int k = 0; count > 0 && k <= count / 2; ++k) frequencies.push_back(k / (count * repetitionTime));
    return frequencies;
}
