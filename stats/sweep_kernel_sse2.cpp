// The sweep kernel on SSE2 lanes: four floats or two doubles per register.
#include <emmintrin.h>

#include "stats/sweep_kernel.h"
#include "stats/sweep_kernel_body.h"

namespace {

struct Sse2Lanes {
    using F = __m128;
    using D = __m128d;
    static constexpr int kFloatLanes = 4;

    static F zeroF() { return _mm_setzero_ps(); }
    static F setF(float x) { return _mm_set1_ps(x); }
    static F loadF(const float* p) { return _mm_load_ps(p); }
    static void storeF(float* p, F v) { _mm_store_ps(p, v); }
    static F addF(F a, F b) { return _mm_add_ps(a, b); }
    static F subF(F a, F b) { return _mm_sub_ps(a, b); }
    static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F divF(F a, F b) { return _mm_div_ps(a, b); }
    static F andF(F a, F b) { return _mm_and_ps(a, b); }
    static F gtF(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static F geF(F a, F b) { return _mm_cmpge_ps(a, b); }
    static F leF(F a, F b) { return _mm_cmple_ps(a, b); }
    static unsigned maskF(F m) { return unsigned(_mm_movemask_ps(m)); }
    static F selectF(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    // (a > b) ? a : b and (a < b) ? a : b, the second operand on ties and NaNs.
    static F maxF(F a, F b) { return _mm_max_ps(a, b); }
    static F minF(F a, F b) { return _mm_min_ps(a, b); }
    static F absF(F a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
    static unsigned gtMaskF(F a, F b) { return unsigned(_mm_movemask_ps(_mm_cmpgt_ps(a, b))); }

    static D zeroD() { return _mm_setzero_pd(); }
    static D setD(double x) { return _mm_set1_pd(x); }
    // Two floats at p, widened exactly.
    static D widen(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static D widenLo(F a) { return _mm_cvtps_pd(a); }
    static D widenHi(F a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); }
    static F narrow(D lo, D hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
    static D roundD(D a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    static D addD(D a, D b) { return _mm_add_pd(a, b); }
    static D subD(D a, D b) { return _mm_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm_mul_pd(a, b); }
    static D divD(D a, D b) { return _mm_div_pd(a, b); }
    static D sqrtD(D a) { return _mm_sqrt_pd(a); }
    static D gtD(D a, D b) { return _mm_cmpgt_pd(a, b); }
    static D leD(D a, D b) { return _mm_cmple_pd(a, b); }
    // Round to float precision by the significand bits (valid where the sweep proves it).
    static D roundByBits(D y) {
        __m128i bits = _mm_castpd_si128(y);
        __m128i lsb = _mm_and_si128(_mm_srli_epi64(bits, 29), _mm_set1_epi64x(1));
        bits = _mm_add_epi64(_mm_add_epi64(bits, _mm_set1_epi64x(0x0FFFFFFF)), lsb);
        return _mm_castsi128_pd(_mm_and_si128(bits, _mm_set1_epi64x(~std::int64_t(0x1FFFFFFF))));
    }
    static unsigned maskD(D m) { return unsigned(_mm_movemask_pd(m)); }
    static D select(D mask, D a, D b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }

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
};

using Sse2Sweep = BlockSweep<Sse2Lanes, kSse2BlockVoxels / Sse2Lanes::kFloatLanes>;
static_assert(Sse2Sweep::V == kSse2BlockVoxels, "block width");

}  // namespace

void sweepVoxelRangeSse2(const SweepData& data, std::int64_t first, std::int64_t end, const WorkerScratch& scratch) {
    Sse2Sweep::sweepRange(data, first, end, scratch);
}
