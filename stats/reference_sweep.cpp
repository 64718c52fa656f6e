// The straightforward voxel sweep: one voxel at a time, exactly in the order of its rules.
#include "stats/reference_sweep.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "stats/time_course_stats.h"

namespace {

// Spike tests on the standardised series u of a voxel whose mean is above 100. The first and the
// last volume compare with their one neighbour, the middle volumes with the mean of both. A
// single volume has no neighbour and is never a spike.
void countSpikes(const float* u, std::int32_t count, float maxDeviation, float spikeDefinition,
                 std::int32_t* spikeCounts) {
    if (count < 2) return;
    if (std::fabs(u[0]) > maxDeviation && std::fabs(float(double(u[0]) - double(u[1]))) > spikeDefinition)
        spikeCounts[0] += 1;
    for (std::int32_t t = 1; t + 1 < count; ++t) {
        if (!(std::fabs(u[t]) > maxDeviation)) continue;
        double neighbours = 0.5 * (double(u[t - 1]) + double(u[t + 1]));
        if (std::fabs(float(double(u[t]) - neighbours)) > spikeDefinition) spikeCounts[t] += 1;
    }
    std::int32_t last = count - 1;
    if (std::fabs(u[last]) > maxDeviation && std::fabs(float(double(u[last]) - double(u[last - 1]))) > spikeDefinition)
        spikeCounts[last] += 1;
}

void sweepVoxel(const SweepInput& in, const float* vtcData, const SweepOutput& out, std::int64_t voxel) {
    const std::int32_t count = in.volumeCount;
    float* u = out.timeCourse;
    if (count > 0)
        std::memcpy(u, vtcData + std::size_t(voxel) * std::size_t(count), std::size_t(count) * sizeof(float));

    float sd = timeCourseStdDev(count, u);
    float mean = timeCourseMean(count, u);
    bool assessed = isAssessedMean(mean);

    if (double(sd) > 0.01) {
        for (std::int32_t t = 0; t < count; ++t) {
            float z = float((double(u[t]) - double(mean)) / double(sd));
            u[t] = z;
            if (std::fabs(z) > in.maxDeviation && assessed) out.outlierCounts[t] += 1;
        }
    } else {
        for (std::int32_t t = 0; t < count; ++t) u[t] = float(double(u[t]) - double(mean));
    }

    if (assessed) countSpikes(u, count, in.maxDeviation, in.spikeDefinition, out.spikeCounts);

    if (out.tsnrValues != nullptr) out.tsnrValues[voxel] = assessed ? float(double(mean) / double(sd)) : 0.0f;
    if (out.autocorrValues != nullptr) {
        float value = 0.0f;
        if (assessed) {
            float lag2 = laggedAutoCorrelation(count, u, 2);
            float lag1 = laggedAutoCorrelation(count, u, 1);
            value = float(double(lag1) + double(lag2));
        }
        out.autocorrValues[voxel] = value;
    }
    if (out.outlierValues != nullptr) {
        float value = 0.0f;
        if (assessed) {
            float minimum = 0.0f, maximum = 0.0f;
            timeCourseMinMax(count, u, minimum, maximum);
            value = maximum < -minimum ? minimum : maximum;
        }
        out.outlierValues[voxel] = value;
    }
}

}  // namespace

void sweepVoxelsReference(const SweepInput& input, const float* vtcData, const SweepOutput& output) {
    const std::int64_t slice = std::int64_t(input.dimX) * input.dimY;
    for (std::int32_t z = 0; z < input.dimZ; ++z)
        for (std::int32_t y = 0; y < input.dimY; ++y)
            for (std::int32_t x = 0; x < input.dimX; ++x)
                sweepVoxel(input, vtcData, output, z * slice + std::int64_t(y) * input.dimX + x);
}
