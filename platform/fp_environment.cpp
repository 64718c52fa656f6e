// The floating-point environment of a run: SSE control/status register and x87 control word.
#include "platform/fp_environment.h"

#include <xmmintrin.h>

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
#else
    return kRunX87Control;
#endif
}

void writeX87Control(std::uint16_t control) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // Pending x87 exceptions would fire on the next x87 instruction once unmasked; clear them.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(control));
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
