// The amplitude spectrum of a real series: |DFT| / n at the frequencies 0 .. n / 2 cycles per series.
#pragma once

#include <vector>

// amplitude[k] = |sum_t x[t] e^(-2 pi i k t / n)| / n for k = 0 .. n / 2 (rounded down); the
// frequency of bin k is k / (n * repetition time). False when the memory cannot be had or n < 1.
bool amplitudeSpectrum(const double* values, int count, std::vector<double>& amplitude);

// The frequency of each bin in Hz for `count` values `repetitionTime` seconds apart.
std::vector<double> spectrumFrequencies(int count, double repetitionTime);
