// The host side of the floating-point environment.
#include "hostlib/fp_probe.h"

#include <xmmintrin.h>

HostFpState readHostFpState() {
    HostFpState state{};
    state.mxcsr = _mm_getcsr();
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
#endif
    return state;
}

void writeHostFpState(const HostFpState& state) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(state.x87Control));
#endif
    _mm_setcsr(state.mxcsr);
}

HostFpState hostileFpState() {
    // MXCSR: FTZ (bit 15) and DAZ (bit 6) set, the six mask bits (7-12) clear, no flags.
    // x87: the six mask bits (0-5) clear, 64-bit precision, round to nearest.
    return HostFpState{0x8040u, 0x0340u};
}
