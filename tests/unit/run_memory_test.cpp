// The run's allocation helper: overflow test, failure seam, the user's message.
#include "run/run_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "run/analysis_run.h"
#include "run/run_sequence.h"
#include "tests/support/host_double.h"

namespace {

// The byte count must be tested before multiplying: the wrapped result of 4 would be allocated
// without complaint, and the caller would then write far beyond it.
TEST(RunMemory, RefusesASizeThatWouldWrapInsteadOfAllocatingASmallBuffer) {
    HostDouble host;
    AnalysisRun run;
    initAnalysisRun(run);
    // The pointer starts as non-null so that the check below proves the refusal itself stores
    // null.
    void* p = reinterpret_cast<void*>(1);
    // (SIZE_MAX / 4 + 2) * 4 wraps to 4 in size_t arithmetic.
    EXPECT_FALSE(allocateRunBuffer(run, &p, SIZE_MAX / 4 + 2, 4, "test buffer"));
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(host.messageBoxes.size(), 1u);
    EXPECT_EQ(host.messageBoxes[0], "Not enough memory for the test buffer.\nThe plugin has been stopped.");
}

// Attempts are counted from 1 and failAt matches a single one, so the third succeeds again after
// the second has failed.
TEST(RunMemory, FailsExactlyTheChosenAllocationAndCountsEveryAttempt) {
    HostDouble host;
    AnalysisRun run;
    initAnalysisRun(run);
    run.allocation.failAt = 2;
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    EXPECT_TRUE(allocateRunArray(run, &a, 10, "first"));
    EXPECT_FALSE(allocateRunArray(run, &b, 10, "second"));
    EXPECT_TRUE(allocateRunArray(run, &c, 10, "third"));
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    // The refused attempt is counted too, which lets a caller see at which allocation a run
    // stopped.
    EXPECT_EQ(run.allocation.made, 3);
    EXPECT_EQ(host.messageBoxes, std::vector<std::string>{"Not enough memory for the second.\nThe plugin has been stopped."});
    releaseRunBuffer(a);
    releaseRunBuffer(c);
}

// Null is reserved for failure. The standard allows malloc(0) to return null, so a request for no
// elements needs a result that cannot be mistaken for running out of memory.
TEST(RunMemory, AZeroSizedBufferIsAValidAllocation) {
    HostDouble host;
    AnalysisRun run;
    initAnalysisRun(run);
    std::int32_t* counts = nullptr;
    ASSERT_TRUE(allocateRunArray(run, &counts, 0, "counters"));
    EXPECT_NE(counts, nullptr);
    releaseRunBuffer(counts);
    EXPECT_TRUE(host.messageBoxes.empty());
}

}  // namespace
