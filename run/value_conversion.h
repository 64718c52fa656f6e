// The intake's conversion of the host's int16 values to single precision, spread over workers.
#pragma once

#include <cstdint>

// target[i] = float(source[i]) for i in 0 .. count - 1. Every int16 is exact as a float, so how
// the values are split over workers cannot change a bit. `workers` 0 chooses from the machine.
void convertVtcValues(const std::int16_t* source, float* target, std::int32_t count, int workers);
