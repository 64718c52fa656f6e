// Work in fixed shares: every worker runs once, with its own index, before runWorkers returns.
#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Visits {
    std::atomic<int> perWorker[kMaxWorkers];
    std::atomic<int> onCaller;
    std::thread::id caller;
};

void visit(void* context, int worker) {
    Visits& v = *static_cast<Visits*>(context);
    v.perWorker[worker].fetch_add(1);
    if (std::this_thread::get_id() == v.caller) v.onCaller.fetch_add(1);
}

class WorkerThreads : public ::testing::TestWithParam<int> {};

TEST_P(WorkerThreads, RunEveryWorkerExactlyOnce) {
    const int requested = GetParam();
    const int expected = requested < 1 ? 1 : requested > kMaxWorkers ? kMaxWorkers : requested;
    Visits v;
    for (auto& n : v.perWorker) n = 0;
    v.onCaller = 0;
    v.caller = std::this_thread::get_id();
    runWorkers(requested, &visit, &v);
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < expected ? 1 : 0, v.perWorker[i].load()) << i;
    // Worker 0 runs on the calling thread (others do too only if their thread could not start).
    EXPECT_GE(v.onCaller.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerThreads, ::testing::Values(-3, 0, 1, 2, 3, 16, kMaxWorkers, kMaxWorkers + 5));

TEST(WorkerThreads, ReportAtLeastOneProcessor) { EXPECT_GE(availableProcessorCount(), 1); }

}  // namespace
