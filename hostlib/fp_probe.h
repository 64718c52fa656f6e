// The host side of the floating-point environment: reading, setting and a hostile setting.
#pragma once

#include <cstdint>

struct HostFpState {
    std::uint32_t mxcsr;       // SSE control and status
    std::uint16_t x87Control;  // x87 control word
};

HostFpState readHostFpState();
// Sets both, clearing pending x87 exceptions first so that unmasking cannot fire one.
void writeHostFpState(const HostFpState& state);
// Every SSE and x87 exception unmasked, flush-to-zero and denormals-are-zero on.
HostFpState hostileFpState();
