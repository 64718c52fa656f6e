// The sweep kernel compiled for SSE2 lanes: four floats or two doubles per register.
#define QUALMIRA_SWEEP_LANES_SSE2 1
#define QUALMIRA_SWEEP_NS sweep_sse2
#include "stats/sweep_kernel_source.h"
