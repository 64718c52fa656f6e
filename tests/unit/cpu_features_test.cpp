// Run-time detection of the instruction sets the sweep may choose.
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define QUALMIRA_COMPILER_DETECTS 1
// The compiler's runtime checks cpuid and, for AVX2, the OS-enabled YMM state as well.
bool compilerSeesSse2() { return __builtin_cpu_init(), __builtin_cpu_supports("sse2") != 0; }
bool compilerSeesAvx2() { return __builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0; }
#else
bool compilerSeesSse2() { return false; }
bool compilerSeesAvx2() { return false; }
#endif

struct FeatureCase {
    const char* name;
    bool (*detected)();
    bool (*compilerSees)();
    const char* linuxFlag;     // as /proc/cpuinfo lists it
    int windowsFeature;        // as IsProcessorFeaturePresent numbers it
};

std::ostream& operator<<(std::ostream& out, const FeatureCase& c) { return out << c.name; }

class CpuFeatures : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(CpuFeatures, AgreeWithTheCompilersOwnDetection) {
#if defined(QUALMIRA_COMPILER_DETECTS)
    const bool expected = GetParam().compilerSees();
    EXPECT_EQ(expected, GetParam().detected());
    ::testing::Test::RecordProperty(GetParam().name, expected ? "yes" : "no");
#else
    GTEST_SKIP() << "no independent detection on this compiler";
#endif
}

// The operating system's own view: Linux lists a feature in /proc/cpuinfo only when it has
// enabled its registers' state; Windows answers from its own detection.
TEST_P(CpuFeatures, AgreeWithTheOperatingSystem) {
#if defined(__linux__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.compare(0, 5, "flags") != 0) {
    }
    ASSERT_EQ(0, line.compare(0, 5, "flags")) << "no flags line in /proc/cpuinfo";
    std::istringstream words(line.substr(line.find(':') + 1));
    bool listed = false;
    for (std::string word; words >> word;) listed = listed || word == GetParam().linuxFlag;
    EXPECT_EQ(listed, GetParam().detected());
#elif defined(_WIN32)
    EXPECT_EQ(IsProcessorFeaturePresent(DWORD(GetParam().windowsFeature)) != 0, GetParam().detected());
#else
    GTEST_SKIP() << "no operating-system view of the processor here";
#endif
}

INSTANTIATE_TEST_SUITE_P(Extensions, CpuFeatures,
                         ::testing::Values(FeatureCase{"Sse2", &cpuSupportsSse2, &compilerSeesSse2, "sse2", 10},
                                           FeatureCase{"Avx2", &cpuSupportsAvx2, &compilerSeesAvx2, "avx2", 40}),
                         [](const ::testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

}  // namespace
