// Kept worker threads: each waits for the next job, does its share, and waits again.
#include "platform/worker_set.h"

namespace {

void runMember(void* argument) {
    const WorkerSetMember& member = *static_cast<const WorkerSetMember*>(argument);
    WorkerSet& set = *member.set;
    // Counts the jobs this thread has seen. A thread that first gets the lock after job 1 was
    // posted finds 1 != 0 and still does its share.
    unsigned long long done = 0;
    lockCrew(set.sync);
    for (;;) {
        while (set.job == done && !set.ending) waitCrew(set.sync);
        if (set.ending) break;
        done = set.job;
        // Copied under the lock, since the work itself runs unlocked.
        const SharedWork work = set.work;
        void* const context = set.context;
        unlockCrew(set.sync);
        work(context, member.index);
        lockCrew(set.sync);
        set.busy -= 1;
        if (set.busy == 0) wakeCrew(set.sync);
    }
    unlockCrew(set.sync);
}

}  // namespace

void startWorkerSet(WorkerSet& set, int size) {
    if (set.size != 0) return;
    size = size < 1 ? 1 : size > kMaxWorkers ? kMaxWorkers : size;
    initCrewSync(set.sync);
    // Grows only after a successful start, so it covers just the threads to join: if the start for
    // index 3 fails, size stays 3 and workers 0 to 2 remain.
    set.size = 1;
    for (int i = 1; i < size; ++i) {
        set.members[i] = WorkerSetMember{&set, i};
        set.starts[i] = ThreadStart{&runMember, &set.members[i]};
        if (!startThread(set.threads[i], set.starts[i])) break;
        set.size = i + 1;
    }
}

int workerSetSize(const WorkerSet& set) { return set.size < 1 ? 1 : set.size; }

void runOnWorkerSet(WorkerSet& set, SharedWork work, void* context) {
    if (set.size <= 1) {
        work(context, 0);
        return;
    }
    lockCrew(set.sync);
    set.work = work;
    set.context = context;
    // Set before the lock is released, so no member can count down from an old value.
    set.busy = set.size - 1;
    set.job += 1;
    wakeCrew(set.sync);
    unlockCrew(set.sync);
    work(context, 0);
    lockCrew(set.sync);
    while (set.busy > 0) waitCrew(set.sync);
    unlockCrew(set.sync);
}

void endWorkerSet(WorkerSet& set) {
    if (set.size == 0) return;
    lockCrew(set.sync);
    set.ending = true;
    wakeCrew(set.sync);
    unlockCrew(set.sync);
    for (int i = 1; i < set.size; ++i) joinThread(set.threads[i]);
    destroyCrewSync(set.sync);
    // Also returns job to 0, matching the done of threads started later; a leftover count would
    // look like a new job.
    set = WorkerSet{};
}
