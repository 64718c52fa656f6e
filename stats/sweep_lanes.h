// The lanes of the instruction-set target being compiled, as the one adapter the kernel uses.
//
// Part of the one kernel source (see stats/sweep_kernel_source.h): its including file names the
// target with QUALMIRA_SWEEP_LANES_<ISA> and the namespace with QUALMIRA_SWEEP_NS. What is the
// same on every target is written once through the intrinsics' prefix; only compares, selects,
// the float/double halves, the bit rounding and the transpose differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/sweep_kernel.h"

#if !defined(QUALMIRA_SWEEP_NS)
#error "the kernel source is compiled by a target file, which names its namespace"
#endif

#if defined(QUALMIRA_SWEEP_LANES_AVX2)
#include <immintrin.h>
#define QUALMIRA_OP(name) _mm256_##name
#elif defined(QUALMIRA_SWEEP_LANES_SSE2)
#include <emmintrin.h>
#define QUALMIRA_OP(name) _mm_##name
#else
#error "no lanes for this target"
#endif

// The loops over the registers of one block row have constant trip counts; unrolled, their
// arrays live in registers.
#if defined(__clang__)
#define QUALMIRA_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define QUALMIRA_UNROLL _Pragma("GCC unroll 16")
#else
#define QUALMIRA_UNROLL
#endif

namespace QUALMIRA_SWEEP_NS {
namespace {

struct Lanes {
#if defined(QUALMIRA_SWEEP_LANES_AVX2)
    using F = __m256;
    using D = __m256d;
    using I = __m256i;
    using HalfF = __m128;  // the floats of one D
    static I castI(D a) { return _mm256_castpd_si256(a); }
    static D castD(I a) { return _mm256_castsi256_pd(a); }
    static F gtF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static D gtD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static F selectF(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
    static D select(D mask, D a, D b) { return _mm256_blendv_pd(b, a, mask); }
    static F absMask() { return _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)); }
    // The floats of one D at p (aligned to 16).
    static HalfF loadHalf(const float* p) { return _mm_load_ps(p); }
    static HalfF lowHalf(F a) { return _mm256_castps256_ps128(a); }
    static HalfF highHalf(F a) { return _mm256_extractf128_ps(a, 1); }
    static F joinHalves(HalfF lo, HalfF hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
    static I andI(I a, I b) { return _mm256_and_si256(a, b); }

    // Eight rows of eight int16 (rows `stride` values apart), widened exactly to float, stored as
    // eight columns `targetStride` floats apart.
    static void transposeValues(const std::int16_t* source, std::ptrdiff_t stride, float* target,
                                std::ptrdiff_t targetStride) {
        __m256 r[8];
        QUALMIRA_UNROLL
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_cvtepi32_ps(
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * stride))));
        // Pairs of rows interleaved, then groups of four; each 128-bit half then holds four rows of
        // one column, and the halves are swapped into place last.
        __m256 s[8];
        QUALMIRA_UNROLL
        for (int i = 0; i < 8; i += 4) {
            __m256 t0 = _mm256_unpacklo_ps(r[i], r[i + 1]), t1 = _mm256_unpackhi_ps(r[i], r[i + 1]);
            __m256 t2 = _mm256_unpacklo_ps(r[i + 2], r[i + 3]), t3 = _mm256_unpackhi_ps(r[i + 2], r[i + 3]);
            s[i] = _mm256_shuffle_ps(t0, t2, 0x44);      // columns 0 and 4
            s[i + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);  // columns 1 and 5
            s[i + 2] = _mm256_shuffle_ps(t1, t3, 0x44);  // columns 2 and 6
            s[i + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);  // columns 3 and 7
        }
        QUALMIRA_UNROLL
        for (int k = 0; k < 4; ++k) {
            _mm256_store_ps(target + k * targetStride, _mm256_permute2f128_ps(s[k], s[k + 4], 0x20));
            _mm256_store_ps(target + (k + 4) * targetStride, _mm256_permute2f128_ps(s[k], s[k + 4], 0x31));
        }
    }
#else
    using F = __m128;
    using D = __m128d;
    using I = __m128i;
    using HalfF = __m128;  // the floats of one D in its low half
    static I castI(D a) { return _mm_castpd_si128(a); }
    static D castD(I a) { return _mm_castsi128_pd(a); }
    static F gtF(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static D gtD(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static F selectF(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    static D select(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
    static F absMask() { return _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)); }
    static HalfF loadHalf(const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static HalfF lowHalf(F a) { return a; }
    static HalfF highHalf(F a) { return _mm_movehl_ps(a, a); }
    static F joinHalves(HalfF lo, HalfF hi) { return _mm_movelh_ps(lo, hi); }
    static I andI(I a, I b) { return _mm_and_si128(a, b); }

    // Four int16 at p, sign-extended and widened exactly to float.
    static F widenValues(const std::int16_t* p) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }

    // Four rows of four int16 (rows `stride` values apart), widened exactly to float, stored as
    // four columns `targetStride` floats apart.
    static void transposeValues(const std::int16_t* source, std::ptrdiff_t stride, float* target,
                                std::ptrdiff_t targetStride) {
        __m128 r0 = widenValues(source), r1 = widenValues(source + stride);
        __m128 r2 = widenValues(source + 2 * stride), r3 = widenValues(source + 3 * stride);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(target, r0);
        _mm_store_ps(target + targetStride, r1);
        _mm_store_ps(target + 2 * targetStride, r2);
        _mm_store_ps(target + 3 * targetStride, r3);
    }
#endif
    static constexpr int kFloatLanes = int(sizeof(F) / sizeof(float));

    static F zeroF() { return QUALMIRA_OP(setzero_ps)(); }
    static F setF(float x) { return QUALMIRA_OP(set1_ps)(x); }
    static F loadF(const float* p) { return QUALMIRA_OP(load_ps)(p); }
    static void storeF(float* p, F v) { QUALMIRA_OP(store_ps)(p, v); }
    static F addF(F a, F b) { return QUALMIRA_OP(add_ps)(a, b); }
    static F subF(F a, F b) { return QUALMIRA_OP(sub_ps)(a, b); }
    static F mulF(F a, F b) { return QUALMIRA_OP(mul_ps)(a, b); }
    static F divF(F a, F b) { return QUALMIRA_OP(div_ps)(a, b); }
    static unsigned maskF(F m) { return unsigned(QUALMIRA_OP(movemask_ps)(m)); }
    // (a > b) ? a : b and (a < b) ? a : b, the second operand on ties and NaNs.
    static F maxF(F a, F b) { return QUALMIRA_OP(max_ps)(a, b); }
    static F minF(F a, F b) { return QUALMIRA_OP(min_ps)(a, b); }
    static F absF(F a) { return QUALMIRA_OP(and_ps)(a, absMask()); }
    static unsigned gtMaskF(F a, F b) { return maskF(gtF(a, b)); }

    static D zeroD() { return QUALMIRA_OP(setzero_pd)(); }
    static D setD(double x) { return QUALMIRA_OP(set1_pd)(x); }
    // The floats of one D at p, widened exactly.
    static D widen(const float* p) { return QUALMIRA_OP(cvtps_pd)(loadHalf(p)); }
    static D widenLo(F a) { return QUALMIRA_OP(cvtps_pd)(lowHalf(a)); }
    static D widenHi(F a) { return QUALMIRA_OP(cvtps_pd)(highHalf(a)); }
    static F narrow(D lo, D hi) { return joinHalves(QUALMIRA_OP(cvtpd_ps)(lo), QUALMIRA_OP(cvtpd_ps)(hi)); }
    static D roundD(D a) { return QUALMIRA_OP(cvtps_pd)(QUALMIRA_OP(cvtpd_ps)(a)); }
    static D addD(D a, D b) { return QUALMIRA_OP(add_pd)(a, b); }
    static D subD(D a, D b) { return QUALMIRA_OP(sub_pd)(a, b); }
    static D mulD(D a, D b) { return QUALMIRA_OP(mul_pd)(a, b); }
    static D divD(D a, D b) { return QUALMIRA_OP(div_pd)(a, b); }
    static D sqrtD(D a) { return QUALMIRA_OP(sqrt_pd)(a); }
    static unsigned maskD(D m) { return unsigned(QUALMIRA_OP(movemask_pd)(m)); }
    // Round to float precision by the significand bits, (I4) of the exactness note.
    static D roundByBits(D y) {
        I bits = castI(y);
        I lsb = andI(QUALMIRA_OP(srli_epi64)(bits, 29), QUALMIRA_OP(set1_epi64x)(1));
        bits = QUALMIRA_OP(add_epi64)(QUALMIRA_OP(add_epi64)(bits, QUALMIRA_OP(set1_epi64x)(0x0FFFFFFF)), lsb);
        return castD(andI(bits, QUALMIRA_OP(set1_epi64x)(~std::int64_t(0x1FFFFFFF))));
    }
};

using F = Lanes::F;
using D = Lanes::D;
constexpr int W = Lanes::kFloatLanes;     // float lanes of one vector
constexpr int WD = W / 2;                 // double lanes of one vector
constexpr int V = kSweepBlockVoxels;      // voxels per block, one lane each
constexpr int NF = V / W;                 // float vectors per block row
constexpr int ND = 2 * NF;                // double vectors per block row
constexpr unsigned kAllLanes = V == 32 ? 0xFFFFFFFFu : (1u << V) - 1u;
static_assert(NF * W == V, "a block row is whole vectors");

}  // namespace
}  // namespace QUALMIRA_SWEEP_NS
