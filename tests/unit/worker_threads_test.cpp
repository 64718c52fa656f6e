// Worker threads: every worker runs once, with its own index, before runWorkers returns.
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

struct Wanted {
    Visits visits;
    std::atomic<int> asked;
    int yesAnswers;
};

bool answer(void* context) {
    Wanted& w = *static_cast<Wanted*>(context);
    return w.asked.fetch_add(1) < w.yesAnswers;
}

void visitWanted(void* context, int worker) { visit(&static_cast<Wanted*>(context)->visits, worker); }

TEST(WorkerThreads, StopStartingWorkersOnceNoMoreAreWanted) {
    Wanted w;
    for (auto& n : w.visits.perWorker) n = 0;
    w.visits.onCaller = 0;
    w.visits.caller = std::this_thread::get_id();
    w.asked = 0;
    w.yesAnswers = 3;
    runWorkers(10, &visitWanted, &w, &answer);
    // Workers 0 and 1 always run; workers 2, 3 and 4 were wanted, the fourth question said no.
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < 5 ? 1 : 0, w.visits.perWorker[i].load()) << i;
    EXPECT_EQ(4, w.asked.load());
}

TEST(WorkerThreads, ReportAtLeastOneProcessor) { EXPECT_GE(availableProcessorCount(), 1); }

}  // namespace
