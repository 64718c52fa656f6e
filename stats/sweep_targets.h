// The instruction-set targets of the sweep kernel and the one table that selects among them.
#pragma once

#include "stats/score_kernel.h"
#include "stats/sweep_kernel.h"

// Every target, slowest first: its identifier, its enumerator, its name and its processor test
// (declared in platform/cpu_features.h). Target `id` is compiled from the one kernel source by
// stats/sweep_target_<id>.cpp into namespace sweep_<id>, whose sweepVoxelRange is its entry.
// Adding a target is a line here, that file, and its compiler flags where a file's name ends
// in _<id>.cpp.
#define QUALMIRA_SWEEP_TARGETS(X)                  \
    X(sse2, Sse2, "SSE2", cpuSupportsSse2)         \
    X(avx2, Avx2, "AVX2", cpuSupportsAvx2)

#define QUALMIRA_SWEEP_TARGET_ENUMERATOR(id, Name, text, usable) Name,
enum class SweepTarget { QUALMIRA_SWEEP_TARGETS(QUALMIRA_SWEEP_TARGET_ENUMERATOR) };
#undef QUALMIRA_SWEEP_TARGET_ENUMERATOR

// Every target compiled in, slowest first.
#define QUALMIRA_SWEEP_TARGET_ELEMENT(id, Name, text, usable) SweepTarget::Name,
constexpr SweepTarget kSweepTargets[] = {QUALMIRA_SWEEP_TARGETS(QUALMIRA_SWEEP_TARGET_ELEMENT)};
#undef QUALMIRA_SWEEP_TARGET_ELEMENT

#define QUALMIRA_SWEEP_TARGET_ENTRY(id, Name, text, usable)                                               \
    namespace sweep_##id {                                                                               \
    void sweepVoxelRange(const SweepInput& input, const SweepOutput& output, std::int64_t first,         \
                         std::int64_t end, const WorkerScratch& scratch);                                \
    void scoreVoxelRange(const SweepInput& input, std::int64_t first, std::int64_t end,                  \
                         const WorkerScratch& scratch, ScoreSink sink, void* context, int worker);       \
    }
QUALMIRA_SWEEP_TARGETS(QUALMIRA_SWEEP_TARGET_ENTRY)
#undef QUALMIRA_SWEEP_TARGET_ENTRY

// The target's name as the benchmarks and the tests print it ("SSE2", "AVX2").
const char* sweepTargetName(SweepTarget target);
// Whether this processor (and its OS) can run the target.
bool sweepTargetUsable(SweepTarget target);
// The fastest target this processor can run.
SweepTarget bestSweepTarget();
// The target's kernel.
SweepRangeFunction sweepTargetKernel(SweepTarget target);
// The target's kernel for the standardised blocks alone.
ScoreRangeFunction scoreTargetKernel(SweepTarget target);
