// Statistics of one voxel's time course, with their exact single/double rounding rules.
//
// Every running sum is a float that is widened, added to a double term and rounded back after
// each addition; terms are doubles formed from float operands and never rounded before they are
// added; every quotient by a count divides by the count as a double.
#include "stats/time_course_stats.h"

#include <cmath>

float timeCourseMean(std::int32_t count, const float* values) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) sum = float(double(sum) + double(values[i]));
    return float(double(sum) / double(count));
}

float timeCourseStdDev(std::int32_t count, const float* values) {
    float mean = timeCourseMean(count, values);
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        double d = double(values[i]) - double(mean);
        sum = float(double(sum) + d * d);
    }
    // count - 1 in 64 bits: the smallest count must not wrap.
    float variance = float(double(sum) / double(std::int64_t(count) - 1));
    return float(std::sqrt(double(variance)));
}

void timeCourseMinMax(std::int32_t count, const float* values, float& minimum, float& maximum) {
    minimum = values[0];
    maximum = values[0];
    for (std::int32_t i = 1; i < count; ++i) {
        if (maximum < values[i]) maximum = values[i];
        if (minimum > values[i]) minimum = values[i];
    }
}

float laggedAutoCorrelation(std::int32_t count, const float* values, std::int32_t lag) {
    float mean = timeCourseMean(count, values);
    // The series is cut to an even length before the lag is taken off; 64 bits so that no
    // count and lag can wrap.
    std::int64_t pairs = std::int64_t(count) - count % 2 - lag;
    float sum = 0.0f;
    for (std::int64_t i = 0; i < pairs; ++i) {
        double a = double(values[i]) - double(mean);
        double b = double(values[i + lag]) - double(mean);
        sum = float(double(sum) + a * b);
    }
    float sd = timeCourseStdDev(count, values);
    if (!(double(sd) > 0.01)) return 0.0f;
    double denominator = (double(pairs) * double(sd)) * double(sd);
    return float(double(sum) / denominator);
}
