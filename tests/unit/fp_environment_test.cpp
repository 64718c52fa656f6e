// The run's floating-point environment is set whatever the host left, and the host's comes back.
#include "platform/fp_environment.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

std::uint16_t x87Control() {
#if defined(__GNUC__)
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
#else
    return 0;
#endif
}

void setX87Control(std::uint16_t control) {
#if defined(__GNUC__)
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control));
#else
    (void)control;
#endif
}

// Every SSE exception unmasked, round toward zero, flush-to-zero and denormals-are-zero.
constexpr std::uint32_t kHostileMxcsr = 0x8000u | 0x0040u | 0x6000u;
// x87: every exception unmasked, single precision, round up.
constexpr std::uint16_t kHostileX87 = 0x0800u | 0x0040u;

volatile float sink;

TEST(RunFpEnvironment, IsRoundToNearestWithEverythingMaskedAndDenormalsKept) {
    std::uint32_t hostMxcsr = _mm_getcsr();
    std::uint16_t hostX87 = x87Control();
    _mm_setcsr(kHostileMxcsr);
    setX87Control(kHostileX87);

    SavedFpEnvironment saved = enterRunFpEnvironment();
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, 0x1F80u);
    EXPECT_EQ(x87Control() & 0x1F3Fu, 0x033Fu);

    // Division by zero and 0/0 give inf and NaN instead of trapping; a denormal survives.
    volatile float zero = 0.0f, one = 1.0f;
    sink = one / zero;
    EXPECT_TRUE(std::isinf(sink));
    sink = zero / zero;
    EXPECT_TRUE(std::isnan(sink));
    volatile float tiny = std::numeric_limits<float>::min();
    sink = tiny / 4.0f;
    EXPECT_GT(sink, 0.0f) << "flush-to-zero must be off";
    volatile float halfUlp = 1.0f + 0x1p-24f;
    EXPECT_EQ(halfUlp, 1.0f) << "ties round to even";
    volatile float aboveHalf = 1.0f + 0x1.8p-24f;
    EXPECT_EQ(aboveHalf, 1.0f + 0x1p-23f) << "round to nearest, not toward zero";

    restoreFpEnvironment(saved);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, kHostileMxcsr & ~0x3Fu);
    EXPECT_EQ(x87Control() & 0x1F3Fu, kHostileX87 & 0x1F3Fu);

    _mm_setcsr(hostMxcsr);
    setX87Control(hostX87);
}

TEST(RunFpEnvironment, WorkerSetupNeedsNoSavedState) {
    std::uint32_t hostMxcsr = _mm_getcsr();
    _mm_setcsr(kHostileMxcsr);
    setRunFpEnvironment();
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, 0x1F80u);
    _mm_setcsr(hostMxcsr);
}

}  // namespace
