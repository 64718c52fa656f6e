// The fast sweep checked against the straightforward one, bit for bit, on every instruction-set
// target this build holds and this processor runs, and on any number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "stats/sweep_records.h"
#include "stats/sweep_targets.h"

// Which maps a sweep makes.
struct SweepMaps {
    bool tsnr;
    bool autocorr;
    bool outlier;
};

// The outputs of one sweep, with map arrays for the kinds that are made.
struct SweepBuffers {
    std::vector<float> tsnr, autocorr, outlier, timeCourse;
    std::vector<std::int32_t> outlierCounts, spikeCounts;

    SweepOutput output();
};

// Every target compiled in that this processor runs, slowest first.
std::vector<SweepTarget> usableTargets();

class SweepOracle {
public:
    // Runs the straightforward sweep on `input` (whose vtcValues must outlive the oracle) over its
    // own single-precision copy of the values.
    SweepOracle(const SweepInput& input, SweepMaps maps);

    // Buffers filled with a pattern the sweep must overwrite (maps, time course) or add to (counts).
    SweepBuffers freshBuffers() const;
    // The fast sweep on `target` with a crew of `workers`, every one of which takes part from the
    // first chunk on, so that the chunks really are spread over them.
    SweepBuffers runFast(SweepTarget target, int workers) const;
    // Every map value, count and the time course of `actual` bit for bit the straightforward ones.
    void expectSameAsReference(const SweepBuffers& actual) const;
    // runFast on every usable target and each worker count, each against the straightforward sweep.
    void expectEveryTargetMatches(std::initializer_list<int> workerCounts) const;

private:
    SweepInput input_;
    SweepMaps maps_;
    std::size_t voxels_;
    SweepBuffers reference_;
};
