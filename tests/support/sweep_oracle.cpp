// The fast sweep checked against the straightforward one, bit for bit.
#include "tests/support/sweep_oracle.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/worker_crew.h"
#include "stats/fast_sweep.h"
#include "stats/reference_sweep.h"
#include "tests/support/float_bits.h"

namespace {

// Runs the straightforward sweep once, in the SweepOracle constructor, and holds the result of
// each fast sweep against it by bit pattern, so that 0.0 and -0.0 differ and a NaN equals one with
// the same bits. Both sweeps start from equal buffers out of freshBuffers, so elements that a
// sweep leaves alone compare equal too. expectEveryTargetMatches ties this together: for each
// usable target and worker count it passes the result of runFast to expectSameAsReference.
void expectSameFloats(const std::vector<float>& expected, const std::vector<float>& actual, const char* what) {
    // On unequal sizes this leaves only this function, before the loop indexes both arrays; the
    // caller still compares the remaining outputs.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (bitsOf(expected[i]) != bitsOf(actual[i]) && differing++ == 0) first = i;
    // The message is built only on a failure, when `first` is a real index, so empty arrays are
    // never indexed.
    EXPECT_EQ(0u, differing) << what << ": first at " << first << ", expected " << expected[first] << " (0x"
                             << std::hex << bitsOf(expected[first]) << "), got " << actual[first] << " (0x"
                             << bitsOf(actual[first]) << ")";
}

}  // namespace

SweepOutput SweepBuffers::output() {
    SweepOutput out{};
    // data() of an empty vector need not be null, so a map that is not made is set to null
    // explicitly. The pointers hold only while these vectors live and keep their size.
    out.tsnrValues = tsnr.empty() ? nullptr : tsnr.data();
    out.autocorrValues = autocorr.empty() ? nullptr : autocorr.data();
    out.outlierValues = outlier.empty() ? nullptr : outlier.data();
    out.timeCourse = timeCourse.data();
    out.outlierCounts = outlierCounts.data();
    out.spikeCounts = spikeCounts.data();
    return out;
}

std::vector<SweepTarget> usableTargets() {
    std::vector<SweepTarget> usable;
    for (SweepTarget target : kSweepTargets)
        if (sweepTargetUsable(target)) usable.push_back(target);
    return usable;
}

SweepOracle::SweepOracle(const SweepInput& input, SweepMaps maps)
    : input_(input), maps_(maps), voxels_(std::size_t(sweepVoxelCount(input))) {
    const std::size_t values = voxels_ * std::size_t(input.volumeCount);
    // The straightforward sweep reads a single-precision copy of the values, as the run makes it;
    // the fast one reads the host's values themselves.
    const std::vector<float> copy(input.vtcValues, input.vtcValues + values);
    // The map choice must be stored before this call, since freshBuffers sizes the arrays by it.
    reference_ = freshBuffers();
    sweepVoxelsReference(input_, copy.data(), reference_.output());
}

SweepBuffers SweepOracle::freshBuffers() const {
    SweepBuffers b;
    // Counters start from a pattern: the sweep adds to them.
    for (std::int32_t t = 0; t < input_.volumeCount; ++t) {
        // Over the volumes these run 0, 1, 2, 0 and 0, 1, 2, 3, 4, 0, so a sweep that set a
        // counter instead of adding would lose a non-zero start.
        b.outlierCounts.push_back(t % 3);
        b.spikeCounts.push_back(t % 5);
    }
    // One element longer than the volume count; the extra one is compared as well.
    b.timeCourse.assign(std::size_t(input_.volumeCount) + 1, -1.0f);
    if (maps_.tsnr) b.tsnr.assign(voxels_, -5.0f);
    if (maps_.autocorr) b.autocorr.assign(voxels_, -5.0f);
    if (maps_.outlier) b.outlier.assign(voxels_, -5.0f);
    return b;
}

SweepBuffers SweepOracle::runFast(SweepTarget target, int workers) const {
    SweepBuffers b = freshBuffers();
    // One share of scratch memory for each worker, in a single block that has to last until the
    // crew has ended.
    std::vector<unsigned char> scratch(std::size_t(workers) * fastSweepWorkerBytes(input_.volumeCount));
    WorkerCrew crew{};
    crew.gatherWorkers = workers;
    startWorkerCrew(crew, workers);
    sweepVoxelsFast(input_, b.output(), target, crew, scratch.data());
    endWorkerCrew(crew);
    return b;
}

void SweepOracle::expectSameAsReference(const SweepBuffers& actual) const {
    // A kind of map that was not asked for is empty on both sides and passes.
    expectSameFloats(reference_.tsnr, actual.tsnr, "TSNR map");
    expectSameFloats(reference_.autocorr, actual.autocorr, "autocorrelation map");
    expectSameFloats(reference_.outlier, actual.outlier, "outlier map");
    expectSameFloats(reference_.timeCourse, actual.timeCourse, "time course");
    EXPECT_EQ(reference_.outlierCounts, actual.outlierCounts);
    EXPECT_EQ(reference_.spikeCounts, actual.spikeCounts);
}

void SweepOracle::expectEveryTargetMatches(std::initializer_list<int> workerCounts) const {
    for (SweepTarget target : usableTargets())
        for (int workers : workerCounts) {
            // Names the target and worker count in a failure, which the shared comparison cannot
            // tell by itself.
            SCOPED_TRACE(std::string(sweepTargetName(target)) + ", " + std::to_string(workers) + " workers");
            expectSameAsReference(runFast(target, workers));
        }
}
