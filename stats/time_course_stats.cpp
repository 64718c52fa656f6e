// Time-course statistics. (Not yet implemented.)
#include "stats/time_course_stats.h"

float timeCourseMean(std::int32_t, const float*) { return 0; }
float timeCourseStdDev(std::int32_t, const float*) { return 0; }
void timeCourseMinMax(std::int32_t, const float* values, float& minimum, float& maximum) { minimum = maximum = values[0]; }
float laggedAutoCorrelation(std::int32_t, const float*, std::int32_t) { return 0; }
