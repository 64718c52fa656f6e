// Instruction-set extensions of the processor that the run's code may choose at run time.
#pragma once

// True when the processor has AVX2 and the operating system saves the YMM registers.
bool cpuSupportsAvx2();
