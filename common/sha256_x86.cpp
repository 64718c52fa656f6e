// SHA-256's compress function on the x86 SHA extensions. Only this function is built for them
// (through the target attribute), so the rest of the program runs on any x86-64 processor.
#include "common/sha256_x86.h"

#include <cpuid.h>
#include <immintrin.h>

#include "common/sha256_rounds.h"

#define QUALMIRA_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// Four rounds: two round pairs with the words `w` plus their constants.
QUALMIRA_SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int first) {
    const __m128i m = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256Rounds + first)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
}

// The next four message words from the sixteen before them (w16 the oldest four).
QUALMIRA_SHA_TARGET inline __m128i nextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
    return _mm_sha256msg2_epu32(partial, w4);
}

}  // namespace

bool sha256X86Present() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}

QUALMIRA_SHA_TARGET void sha256X86Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count) {
    // The instructions keep the state as (a, b, e, f) and (c, d, g, h), highest word first.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    // The block's big-endian words in each 32-bit lane.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    for (std::size_t n = 0; n < count; ++n, blocks += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        const __m128i* words = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(words), swap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), swap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), swap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), swap);
        fourRounds(abef, cdgh, w0, 0);
        fourRounds(abef, cdgh, w1, 4);
        fourRounds(abef, cdgh, w2, 8);
        fourRounds(abef, cdgh, w3, 12);
        for (int first = 16; first < 64; first += 16) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(abef, cdgh, w0, first);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(abef, cdgh, w1, first + 4);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(abef, cdgh, w2, first + 8);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(abef, cdgh, w3, first + 12);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
