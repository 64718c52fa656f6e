// A worker set runs job after job on the same threads: every worker once per job, worker 0 on
// the caller, and nothing left running after it ends.
#include "platform/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Visits {
    std::atomic<int> perWorker[kMaxWorkers];
    std::thread::id threadOf[kMaxWorkers];
    std::thread::id caller;
    std::atomic<int> onCaller;
};

void visit(void* context, int worker) {
    Visits& v = *static_cast<Visits*>(context);
    v.perWorker[worker].fetch_add(1);
    v.threadOf[worker] = std::this_thread::get_id();
    if (std::this_thread::get_id() == v.caller) v.onCaller.fetch_add(1);
}

void clear(Visits& v) {
    for (auto& n : v.perWorker) n = 0;
    v.onCaller = 0;
    v.caller = std::this_thread::get_id();
}

class WorkerSetSizes : public ::testing::TestWithParam<int> {};

TEST_P(WorkerSetSizes, EveryJobRunsEachWorkerOnceOnTheThreadItHadBefore) {
    const int requested = GetParam();
    const int expected = requested < 1 ? 1 : requested > kMaxWorkers ? kMaxWorkers : requested;
    WorkerSet set{};
    startWorkerSet(set, requested);
    ASSERT_EQ(expected, workerSetSize(set));
    Visits first, again;
    for (Visits* v : {&first, &again}) {
        clear(*v);
        for (int job = 0; job < 3; ++job) runOnWorkerSet(set, &visit, v);
        for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < expected ? 3 : 0, v->perWorker[i].load()) << i;
        // Only worker 0 is the caller.
        EXPECT_EQ(3, v->onCaller.load());
        EXPECT_EQ(v->caller, v->threadOf[0]);
    }
    // Kept threads: the same worker, the same thread, job after job; no two workers share one.
    for (int i = 0; i < expected; ++i) {
        EXPECT_EQ(first.threadOf[i], again.threadOf[i]) << i;
        for (int j = 0; j < i; ++j) EXPECT_NE(first.threadOf[i], first.threadOf[j]) << i << " " << j;
    }
    endWorkerSet(set);
    EXPECT_EQ(0, set.size);
    endWorkerSet(set);
    EXPECT_EQ(0, set.size);
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerSetSizes, ::testing::Values(-3, 0, 1, 2, 3, 16, kMaxWorkers, kMaxWorkers + 5));

TEST(WorkerSet, NeverStartedRunsItsJobOnTheCallerAlone) {
    WorkerSet set{};
    Visits v;
    clear(v);
    runOnWorkerSet(set, &visit, &v);
    EXPECT_EQ(1, workerSetSize(set));
    EXPECT_EQ(1, v.perWorker[0].load());
    EXPECT_EQ(0, v.perWorker[1].load());
    EXPECT_EQ(1, v.onCaller.load());
    endWorkerSet(set);
}

// Each job sees what the job before it wrote, and the caller sees every worker's results once
// the job returns.
struct Sums {
    std::vector<long long> slots;
    int round;
};

void addRound(void* context, int worker) {
    Sums& s = *static_cast<Sums*>(context);
    s.slots[std::size_t(worker)] = s.slots[std::size_t(worker)] * 2 + s.round;
}

TEST(WorkerSet, JobsFollowEachOtherInOrder) {
    WorkerSet set{};
    startWorkerSet(set, 8);
    Sums s{std::vector<long long>(std::size_t(workerSetSize(set)), 0), 0};
    for (s.round = 1; s.round <= 20; ++s.round) runOnWorkerSet(set, &addRound, &s);
    // 1, 2*1+2, ... : the value after rounds 1..20 in order is sum of r * 2^(20-r).
    long long expected = 0;
    for (int r = 1; r <= 20; ++r) expected = expected * 2 + r;
    for (long long slot : s.slots) EXPECT_EQ(expected, slot);
    endWorkerSet(set);
}

}  // namespace
