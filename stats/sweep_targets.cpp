// The dispatch table of the sweep kernel's instruction-set targets, built from their one list.
#include "stats/sweep_targets.h"

#include "platform/cpu_features.h"

namespace {

struct TargetEntry {
    SweepTarget target;
    const char* name;
    bool (*usable)();
    SweepRangeFunction kernel;
    ScoreRangeFunction scores;
};

#define QUALMIRA_SWEEP_TARGET_ROW(id, Name, text, usable) {SweepTarget::Name, text, &usable, &sweep_##id::sweepVoxelRange, &sweep_##id::scoreVoxelRange},
const TargetEntry kTargets[] = {QUALMIRA_SWEEP_TARGETS(QUALMIRA_SWEEP_TARGET_ROW)};
#undef QUALMIRA_SWEEP_TARGET_ROW

const TargetEntry& entryOf(SweepTarget target) {
    for (const TargetEntry& entry : kTargets)
        if (entry.target == target) return entry;
    return kTargets[0];
}

}  // namespace

const char* sweepTargetName(SweepTarget target) { return entryOf(target).name; }

bool sweepTargetUsable(SweepTarget target) {
    const TargetEntry& entry = entryOf(target);
    return entry.target == target && entry.usable();
}

// From the fastest down: each test asks the processor (cpuid, slow in a virtual machine).
SweepTarget bestSweepTarget() {
    const int count = int(sizeof kTargets / sizeof kTargets[0]);
    for (int i = count - 1; i > 0; --i)
        if (kTargets[i].usable()) return kTargets[i].target;
    return kTargets[0].target;
}

SweepRangeFunction sweepTargetKernel(SweepTarget target) { return entryOf(target).kernel; }

ScoreRangeFunction scoreTargetKernel(SweepTarget target) { return entryOf(target).scores; }
