// The sweep kernel on AVX lanes: eight floats or four doubles per register. Compiled with AVX2
// and without FMA; chosen only where the processor and the OS support it.
#include <immintrin.h>

#include "stats/sweep_kernel.h"
#include "stats/sweep_kernel_body.h"

namespace {

struct Avx2Lanes {
    using F = __m256;
    using D = __m256d;
    static constexpr int kFloatLanes = 8;

    static F zeroF() { return _mm256_setzero_ps(); }
    static F setF(float x) { return _mm256_set1_ps(x); }
    static F loadF(const float* p) { return _mm256_load_ps(p); }
    static void storeF(float* p, F v) { _mm256_store_ps(p, v); }
    static F addF(F a, F b) { return _mm256_add_ps(a, b); }
    static F subF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F divF(F a, F b) { return _mm256_div_ps(a, b); }
    static F andF(F a, F b) { return _mm256_and_ps(a, b); }
    static F gtF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static F geF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static F leF(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static unsigned maskF(F m) { return unsigned(_mm256_movemask_ps(m)); }
    static F selectF(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
    // (a > b) ? a : b and (a < b) ? a : b, the second operand on ties and NaNs.
    static F maxF(F a, F b) { return _mm256_max_ps(a, b); }
    static F minF(F a, F b) { return _mm256_min_ps(a, b); }
    static F absF(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
    static unsigned gtMaskF(F a, F b) { return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_GT_OQ))); }

    static D zeroD() { return _mm256_setzero_pd(); }
    static D setD(double x) { return _mm256_set1_pd(x); }
    // Four floats at p (16-byte aligned), widened exactly.
    static D widen(const float* p) { return _mm256_cvtps_pd(_mm_load_ps(p)); }
    static D widenLo(F a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
    static D widenHi(F a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
    static F narrow(D lo, D hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
    }
    static D roundD(D a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    static D addD(D a, D b) { return _mm256_add_pd(a, b); }
    static D subD(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mulD(D a, D b) { return _mm256_mul_pd(a, b); }
    static D divD(D a, D b) { return _mm256_div_pd(a, b); }
    static D sqrtD(D a) { return _mm256_sqrt_pd(a); }
    static D gtD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static D leD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    // Round to float precision by the significand bits (valid where the sweep proves it).
    static D roundByBits(D y) {
        __m256i bits = _mm256_castpd_si256(y);
        __m256i lsb = _mm256_and_si256(_mm256_srli_epi64(bits, 29), _mm256_set1_epi64x(1));
        bits = _mm256_add_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(0x0FFFFFFF)), lsb);
        return _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(~std::int64_t(0x1FFFFFFF))));
    }
    static unsigned maskD(D m) { return unsigned(_mm256_movemask_pd(m)); }
    static D select(D mask, D a, D b) { return _mm256_blendv_pd(b, a, mask); }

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
};

using Avx2Sweep = BlockSweep<Avx2Lanes, kAvx2BlockVoxels / Avx2Lanes::kFloatLanes>;
static_assert(Avx2Sweep::V == kAvx2BlockVoxels, "block width");

}  // namespace

void sweepVoxelRangeAvx2(const SweepData& data, std::int64_t first, std::int64_t end, const WorkerScratch& scratch) {
    Avx2Sweep::sweepRange(data, first, end, scratch);
}
