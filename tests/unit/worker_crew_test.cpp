// The worker crew: who takes part in its job, a smaller crew when threads cannot start, and
// every thread gone when it ends.
#include "platform/worker_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A job that records which workers ran and where, and can hold every worker until `expected`
// have arrived (so that the crew must really run them side by side).
struct Job {
    std::atomic<int> runs[kMaxWorkers];
    std::atomic<int> arrived{0};
    std::atomic<int> inside{0};
    std::atomic<int> onCaller{0};
    std::atomic<bool> timedOut{false};
    std::thread::id caller = std::this_thread::get_id();
    int expected = 0;    // 0: nobody waits
    int holdMillis = 0;  // how long each worker stays in the job
    // What the starter asked before starting a further thread for the job.
    std::atomic<int> asked{0};
    int yesAnswers = 1 << 30;
    std::atomic<long long> shortestStart{1LL << 62};

    Job() {
        for (auto& r : runs) r = 0;
    }
};

void work(void* context, int worker) {
    Job& job = *static_cast<Job*>(context);
    job.inside.fetch_add(1);
    job.runs[worker].fetch_add(1);
    if (std::this_thread::get_id() == job.caller) job.onCaller.fetch_add(1);
    job.arrived.fetch_add(1);
    const auto start = std::chrono::steady_clock::now();
    while (job.arrived.load() < job.expected) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            job.timedOut = true;
            break;
        }
        std::this_thread::yield();
    }
    if (job.holdMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(job.holdMillis));
    job.inside.fetch_sub(1);
}

bool alwaysWanted(void*, std::int64_t) { return true; }

bool answer(void* context, std::int64_t startNanoseconds) {
    Job& job = *static_cast<Job*>(context);
    long long shortest = job.shortestStart.load();
    while (startNanoseconds < shortest && !job.shortestStart.compare_exchange_weak(shortest, startNanoseconds)) {
    }
    return job.asked.fetch_add(1) < job.yesAnswers;
}

class CrewSizes : public ::testing::TestWithParam<int> {};

TEST_P(CrewSizes, RunEveryWorkerOnceWhenTheJobWaitsForThemAll) {
    const int requested = GetParam();
    const int size = requested < 1 ? 1 : requested > kMaxWorkers ? kMaxWorkers : requested;
    WorkerCrew crew{};
    startWorkerCrew(crew, requested);
    EXPECT_EQ(size, crew.size);
    Job job;
    job.expected = size;
    runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
    EXPECT_EQ(0, job.inside.load()) << "runOnWorkerCrew returned before a worker did";
    endWorkerCrew(crew);
    EXPECT_FALSE(job.timedOut.load());
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < size ? 1 : 0, job.runs[i].load()) << i;
    EXPECT_EQ(1, job.onCaller.load()) << "worker 0, and only it, runs on the caller";
}

INSTANTIATE_TEST_SUITE_P(Counts, CrewSizes, ::testing::Values(-3, 0, 1, 2, 3, 16, kMaxWorkers, kMaxWorkers + 5));

TEST(WorkerCrew, WaitsForEveryWorkerThatTookPartButForNoLateOne) {
    WorkerCrew crew{};
    startWorkerCrew(crew, 8);
    Job job;
    job.holdMillis = 30;  // workers that join stay a while; none waits for another
    runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
    EXPECT_EQ(0, job.inside.load());
    endWorkerCrew(crew);
    EXPECT_EQ(1, job.runs[0].load());
    for (int i = 1; i < kMaxWorkers; ++i) EXPECT_LE(job.runs[i].load(), i < 8 ? 1 : 0) << i;
}

struct FailedStartCase {
    int failAt;   // thread start that fails (1: the starter)
    int workers;  // workers that then take part
    int starts;   // thread starts attempted
};

class CrewThreadStartFails : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(CrewThreadStartFails, LeavesASmallerCrewThatStillDoesTheJob) {
    const FailedStartCase& c = GetParam();
    WorkerCrew crew{};
    crew.failThreadStartAt = c.failAt;
    startWorkerCrew(crew, 8);
    Job job;
    job.expected = c.workers;
    runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
    EXPECT_EQ(c.starts, crew.threadStarts);
    endWorkerCrew(crew);
    EXPECT_FALSE(job.timedOut.load());
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < c.workers ? 1 : 0, job.runs[i].load()) << i;
}

INSTANTIATE_TEST_SUITE_P(Starts, CrewThreadStartFails,
                         ::testing::Values(FailedStartCase{1, 1, 1}, FailedStartCase{2, 2, 2}, FailedStartCase{3, 3, 3},
                                           FailedStartCase{7, 7, 7}));

struct GatherCase {
    int failAt;   // thread start that fails; 0: none
    int workers;  // workers that then run the job
};

class CrewGathering : public ::testing::TestWithParam<GatherCase> {};

// A job too short for any worker to wait for still runs on every worker that can come.
TEST_P(CrewGathering, RunsTheJobOnEveryWorkerThatCanCome) {
    WorkerCrew crew{};
    crew.gatherWorkers = 8;
    crew.failThreadStartAt = GetParam().failAt;
    startWorkerCrew(crew, 8);
    Job job;
    runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
    endWorkerCrew(crew);
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < GetParam().workers ? 1 : 0, job.runs[i].load()) << i;
}

INSTANTIATE_TEST_SUITE_P(Starts, CrewGathering, ::testing::Values(GatherCase{0, 8}, GatherCase{4, 4}));

TEST(WorkerCrew, AsksBeforeEachFurtherStartHowLongTheLastTookAndStopsAtTheFirstNo) {
    WorkerCrew crew{};
    startWorkerCrew(crew, 8);
    Job job;
    job.yesAnswers = 2;
    job.holdMillis = 50;  // time enough for the starter to ask while the job runs
    runOnWorkerCrew(crew, &work, &job, &answer);
    const int starts = crew.threadStarts;
    endWorkerCrew(crew);
    if (job.asked.load() > 0) {
        EXPECT_GT(job.shortestStart.load(), 0) << "a thread start takes time";
    }
    if (threadsStartAhead()) {
        // Some (or all) may have started before the job came, without asking.
        EXPECT_LE(job.asked.load(), 3);
        EXPECT_LE(starts, 7);
    } else {
        EXPECT_EQ(3, job.asked.load()) << "yes, yes, no: asked no further";
        EXPECT_EQ(3, starts) << "the starter and the two wanted workers";
    }
}

TEST(WorkerCrew, EndsWithoutAJobAndCanBeEndedTwice) {
    WorkerCrew crew{};
    startWorkerCrew(crew, 6);
    EXPECT_EQ(threadsStartAhead(), crew.running) << "threads start ahead only where that is faster";
    endWorkerCrew(crew);
    EXPECT_FALSE(crew.running);
    EXPECT_EQ(0, crew.size);
    endWorkerCrew(crew);
    EXPECT_FALSE(crew.running);
}

TEST(WorkerCrew, StartsAgainAfterItEnded) {
    WorkerCrew crew{};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        startWorkerCrew(crew, 4);
        Job job;
        job.expected = 4;
        runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
        endWorkerCrew(crew);
        EXPECT_FALSE(job.timedOut.load());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(1, job.runs[i].load()) << i;
    }
}

TEST(WorkerCrew, NeverStartedLeavesTheJobToTheCaller) {
    WorkerCrew crew{};
    Job job;
    runOnWorkerCrew(crew, &work, &job, &alwaysWanted);
    EXPECT_EQ(1, job.runs[0].load());
    EXPECT_EQ(1, job.onCaller.load());
    for (int i = 1; i < kMaxWorkers; ++i) EXPECT_EQ(0, job.runs[i].load()) << i;
}

}  // namespace
