// Run-time detection of the instruction sets the sweep may choose.
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuFeatures, Avx2AgreesWithTheCompilersOwnDetection) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_cpu_init();
    // The compiler's runtime checks cpuid and the OS-enabled YMM state as well.
    bool expected = __builtin_cpu_supports("avx2") != 0;
    EXPECT_EQ(expected, cpuSupportsAvx2());
    ::testing::Test::RecordProperty("avx2", expected ? "yes" : "no");
#else
    GTEST_SKIP() << "no independent detection on this compiler";
#endif
}

TEST(CpuFeatures, AnswersTheSameEveryTime) {
    bool first = cpuSupportsAvx2();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first, cpuSupportsAvx2());
}

}  // namespace
