// The floating-point environment the run's arithmetic needs, whatever the host has set.
#pragma once

#include <cstdint>

struct SavedFpEnvironment {
    std::uint32_t mxcsr;
    std::uint16_t x87Control;
};

// Saves the caller's environment and sets round-to-nearest, every exception masked, no
// flush-to-zero and no denormals-are-zero (SSE), and the x87 defaults where x87 is used.
SavedFpEnvironment enterRunFpEnvironment();
void restoreFpEnvironment(const SavedFpEnvironment& saved);

// Sets the run's environment on the calling thread without saving (for worker threads).
void setRunFpEnvironment();
