// Instruction-set extensions of the processor that the run's code may choose at run time.
#pragma once

// True when the processor has SSE2 (every processor the build runs on: the x86-64 baseline, and
// the i686 build is compiled for it).
bool cpuSupportsSse2();
// True when the processor has AVX2 and the operating system saves the YMM registers.
bool cpuSupportsAvx2();
