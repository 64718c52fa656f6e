// The floating-point environment of a run: SSE control/status register and x87 control word.
#include "platform/fp_environment.h"

#include <xmmintrin.h>
#if defined(_MSC_VER)
#include <float.h>
#endif

namespace {

// Round to nearest, all six exceptions masked, FTZ and DAZ clear, no flags set.
constexpr std::uint32_t kRunMxcsr = 0x1F80u;
// All x87 exceptions masked, 64-bit significand, round to nearest (the processor default). On
// i686 float results are returned through the x87 stack, so its masks matter too.
constexpr std::uint16_t kRunX87Control = 0x037Fu;

std::uint16_t readX87Control() {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    std::uint16_t control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
#elif defined(_MSC_VER) && defined(_M_IX86)
    // MSVC has no inline asm for this; it offers the x87 word in its own abstract encoding, kept
    // as it is and handed back unchanged.
    unsigned int x87 = 0;
    __control87_2(0, 0, &x87, nullptr);
    return static_cast<std::uint16_t>(x87 & 0xFFFFu);
#else
    return kRunX87Control;
#endif
}

void writeX87Control(std::uint16_t control) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // Pending x87 exceptions would fire on the next x87 instruction once unmasked; clear them.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control));
#elif defined(_MSC_VER) && defined(_M_IX86)
    unsigned int x87 = 0;
    if (control == kRunX87Control) {
        __control87_2(_MCW_EM | _RC_NEAR | _PC_64, _MCW_EM | _MCW_RC | _MCW_PC, &x87, nullptr);
    } else {
        __control87_2(control, 0xFFFFu, &x87, nullptr);
    }
#else
    (void)control;
#endif
}

}  // namespace

SavedFpEnvironment enterRunFpEnvironment() {
    SavedFpEnvironment saved;
    saved.mxcsr = _mm_getcsr();
    saved.x87Control = readX87Control();
    setRunFpEnvironment();
    return saved;
}

void setRunFpEnvironment() {
    _mm_setcsr(kRunMxcsr);
    writeX87Control(kRunX87Control);
}

void restoreFpEnvironment(const SavedFpEnvironment& saved) {
    // The host gets its own masks, modes and flags back; flags raised by the run are dropped.
    _mm_setcsr(saved.mxcsr);
    writeX87Control(saved.x87Control);
}
