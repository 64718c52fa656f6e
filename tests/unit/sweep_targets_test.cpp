// The dispatch table of the sweep kernel's instruction-set targets.
#include "stats/sweep_targets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// Checks the table that gives each instruction-set target its name, kernel and usability, and the
// choice of the best target. The compiler's processor query serves as a second opinion, with its
// init call made first; where it is not available, the tests that need it are skipped.
bool compilerSeesAvx2() { return __builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0; }
#endif

struct TargetCase {
    SweepTarget target;
    const char* name;
    bool alwaysUsable;  // the build is compiled for it
};

// Lets a failing case print its target name.
std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class SweepTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SweepTargets, CarryTheirNameAndAKernelOfTheirOwn) {
    EXPECT_STREQ(GetParam().name, sweepTargetName(GetParam().target));
    ASSERT_NE(nullptr, sweepTargetKernel(GetParam().target));
    // Two targets sharing a kernel would mean that one of them never runs its own code.
    for (SweepTarget other : kSweepTargets) {
        if (other == GetParam().target) continue;
        EXPECT_NE(sweepTargetKernel(other), sweepTargetKernel(GetParam().target));
    }
}

TEST_P(SweepTargets, AreUsableWhereTheProcessorRunsThem) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // SSE2 is expected without asking the processor, while AVX2 must agree with the query.
    const bool expected = GetParam().alwaysUsable || compilerSeesAvx2();
    EXPECT_EQ(expected, sweepTargetUsable(GetParam().target));
#else
    GTEST_SKIP() << "no independent detection on this compiler";
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, SweepTargets,
                         ::testing::Values(TargetCase{SweepTarget::Sse2, "SSE2", true},
                                           TargetCase{SweepTarget::Avx2, "AVX2", false}),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(SweepTargetTable, ListsEveryTargetOnceSlowestFirst) {
    // Stops before the indexing below if the table has another length.
    ASSERT_EQ(2u, sizeof kSweepTargets / sizeof kSweepTargets[0]);
    EXPECT_EQ(SweepTarget::Sse2, kSweepTargets[0]);
    EXPECT_EQ(SweepTarget::Avx2, kSweepTargets[1]);
}

TEST(SweepTargetTable, ChoosesTheFastestTheProcessorRuns) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // SSE2 is the fallback, so some target is chosen either way.
    EXPECT_EQ(compilerSeesAvx2() ? SweepTarget::Avx2 : SweepTarget::Sse2, bestSweepTarget());
#else
    GTEST_SKIP() << "no independent detection on this compiler";
#endif
}

}  // namespace
