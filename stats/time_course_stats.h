// Statistics of one voxel's time course, with their exact single/double rounding rules.
#pragma once

#include <cstdint>

// Whether a voxel whose series has this timeCourseMean is assessed: its mean is above 100,
// compared in double precision (NaN is not).
inline bool isAssessedMean(float mean) { return double(mean) > 100.0; }

// Arithmetic mean; NaN for count 0.
float timeCourseMean(std::int32_t count, const float* values);
// Sample standard deviation (divisor count - 1) around timeCourseMean; NaN for count 1.
float timeCourseStdDev(std::int32_t count, const float* values);
// Smallest and largest value; needs count >= 1. Equal values and NaNs never replace an extreme.
void timeCourseMinMax(std::int32_t count, const float* values, float& minimum, float& maximum);
// Lag-`lag` autocorrelation over the even-truncated series; 0 when the sd is not above 0.01.
// Needs lag >= 0.
float laggedAutoCorrelation(std::int32_t count, const float* values, std::int32_t lag);
