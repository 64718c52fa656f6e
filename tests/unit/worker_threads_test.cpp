// Work in fixed shares: every worker runs once, with its own index, before runWorkers returns.
#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include <atomic>
#include <bitset>
#include <thread>
#include <vector>

namespace {

// Checks that runWorkers calls its function once per worker index and that availableProcessorCount
// follows the affinity mask. The visit callback counts calls per index and on the calling thread
// in a shared Visits, which must be filled in before the run starts. The affinity helpers exist in
// a Windows and a Linux form with the same names, so one test body serves both; elsewhere that
// test is skipped.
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
    // Out-of-range requests are clamped: -3 and 0 give one worker, kMaxWorkers + 5 gives
    // kMaxWorkers.
    const int expected = requested < 1 ? 1 : requested > kMaxWorkers ? kMaxWorkers : requested;
    Visits v;
    // Set by hand, since before C++20 a default-constructed std::atomic holds no defined value.
    for (auto& n : v.perWorker) n = 0;
    v.onCaller = 0;
    v.caller = std::this_thread::get_id();
    runWorkers(requested, &visit, &v);
    for (int i = 0; i < kMaxWorkers; ++i) EXPECT_EQ(i < expected ? 1 : 0, v.perWorker[i].load()) << i;
    // Worker 0 runs on the calling thread (others do too only if their thread could not start).
    EXPECT_GE(v.onCaller.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerThreads, ::testing::Values(-3, 0, 1, 2, 3, 16, kMaxWorkers, kMaxWorkers + 5));

// The processors this process may run on follow its affinity: restricted to the first `count`
// of those it had, the count is exactly that many.
class ProcessorCount : public ::testing::TestWithParam<int> {};

#if defined(_WIN32)
using AffinityMask = DWORD_PTR;
bool currentAffinity(AffinityMask& mask) {
    AffinityMask system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) != 0;
}
bool setAffinity(AffinityMask mask) { return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0; }
int processorsIn(const AffinityMask& mask) { return std::bitset<sizeof(AffinityMask) * 8>(mask).count(); }
// Keeps the lowest set bits: mask 1101 with count 2 gives 0101. The comma ties the decrement to
// the if, so only kept bits use up the count.
AffinityMask firstOf(const AffinityMask& mask, int count) {
    AffinityMask kept = 0;
    for (int bit = 0; bit < int(sizeof mask * 8) && count > 0; ++bit)
        if ((mask >> bit) & 1u) kept |= AffinityMask(1) << bit, --count;
    return kept;
}
#elif defined(__linux__)
using AffinityMask = cpu_set_t;
bool currentAffinity(AffinityMask& mask) { return sched_getaffinity(0, sizeof mask, &mask) == 0; }
bool setAffinity(const AffinityMask& mask) { return sched_setaffinity(0, sizeof mask, &mask) == 0; }
int processorsIn(const AffinityMask& mask) { return CPU_COUNT(&mask); }
AffinityMask firstOf(const AffinityMask& mask, int count) {
    AffinityMask kept;
    // A local cpu_set_t starts with indeterminate bits, and CPU_SET only adds to them.
    CPU_ZERO(&kept);
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
        if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &kept), --count;
    return kept;
}
#endif

TEST_P(ProcessorCount, FollowsTheAffinity) {
#if defined(_WIN32) || defined(__linux__)
    AffinityMask original;
    ASSERT_TRUE(currentAffinity(original));
    EXPECT_EQ(processorsIn(original), availableProcessorCount());
    const int count = GetParam();
    if (processorsIn(original) < count) GTEST_SKIP() << "fewer processors than " << count;
    ASSERT_TRUE(setAffinity(firstOf(original, count)));
    const int restricted = availableProcessorCount();
    // The original mask returns before the count is checked, so a wrong count cannot leave later
    // tests restricted.
    ASSERT_TRUE(setAffinity(original));
    EXPECT_EQ(count, restricted);
#else
    GTEST_SKIP() << "no affinity to restrict here";
#endif
}

INSTANTIATE_TEST_SUITE_P(Restricted, ProcessorCount, ::testing::Values(1, 2, 3));

}  // namespace
