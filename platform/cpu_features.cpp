// Instruction-set extensions, from cpuid and the OS-enabled state in XCR0.
#include "platform/cpu_features.h"

#include <cstdint>

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

namespace {

// Answers whether SSE2 or AVX2 can be used, by testing single bits of the registers that the cpuid
// helper returns in this struct. AVX2 also needs the operating system's consent, so its check goes
// from leaf 1 to XCR0 and only then to leaf 7. With a compiler or processor the helpers do not
// cover, both answers are false.
struct CpuidResult {
    std::uint32_t eax, ebx, ecx, edx;
};

bool cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidResult& out) {
#if defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 0);
    // A leaf above the highest supported one can return another leaf's data, so it is refused and
    // `out` stays unwritten.
    if (std::uint32_t(regs[0]) < leaf) return false;
    __cpuidex(regs, int(leaf), int(subleaf));
    out = CpuidResult{std::uint32_t(regs[0]), std::uint32_t(regs[1]), std::uint32_t(regs[2]), std::uint32_t(regs[3])};
    return true;
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < leaf) return false;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    out = CpuidResult{a, b, c, d};
    return true;
#else
    (void)leaf;
    (void)subleaf;
    (void)out;
    return false;
#endif
}

// XCR0, the state components the OS saves on a context switch. Only valid when OSXSAVE is set.
std::uint64_t enabledStateComponents() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    std::uint32_t low = 0, high = 0;
    __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // xgetbv returns the 64-bit value in two halves, edx holding the upper one.
    return (std::uint64_t(high) << 32) | low;
#else
    return 0;
#endif
}

}  // namespace

bool cpuSupportsSse2() {
    constexpr std::uint32_t kSse2 = 1u << 26;  // leaf 1, edx
    CpuidResult basic;
    return cpuid(1, 0, basic) && (basic.edx & kSse2) != 0;
}

bool cpuSupportsAvx2() {
    constexpr std::uint32_t kOsXsave = 1u << 27, kAvx = 1u << 28;  // leaf 1, ecx
    constexpr std::uint32_t kAvx2 = 1u << 5;                       // leaf 7, ebx
    constexpr std::uint64_t kSseAndYmmState = 0x6;                 // XCR0 bits 1 and 2
    CpuidResult basic;
    if (!cpuid(1, 0, basic)) return false;
    // This test must precede the XCR0 read: xgetbv raises an invalid-opcode fault when OSXSAVE is
    // clear.
    if ((basic.ecx & kOsXsave) == 0 || (basic.ecx & kAvx) == 0) return false;
    // Both bits are required, hence the comparison with the mask: XCR0 of 0x3 leaves 0x2 and
    // fails, 0x7 leaves 0x6 and passes.
    if ((enabledStateComponents() & kSseAndYmmState) != kSseAndYmmState) return false;
    CpuidResult extended;
    // Leaf 7 is divided into subleaves, and the AVX2 bit is in subleaf 0.
    if (!cpuid(7, 0, extended)) return false;
    return (extended.ebx & kAvx2) != 0;
}
