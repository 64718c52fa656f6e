// The sweep kernel compiled for AVX lanes: eight floats or four doubles per register. Built with
// AVX2 and without FMA (a fused multiply-add would round differently); run only where the
// processor and the OS support it.
#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is compiled with AVX2 and without FMA"
#endif
#define QUALMIRA_SWEEP_LANES_AVX2 1
#define QUALMIRA_SWEEP_NS sweep_avx2
#include "stats/sweep_kernel_source.h"
