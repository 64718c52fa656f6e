// Statistics of one voxel's time course, with their exact single/double rounding rules.
#pragma once

#include <cstdint>

float timeCourseMean(std::int32_t count, const float* values);
float timeCourseStdDev(std::int32_t count, const float* values);
void timeCourseMinMax(std::int32_t count, const float* values, float& minimum, float& maximum);
float laggedAutoCorrelation(std::int32_t count, const float* values, std::int32_t lag);
