// PNG row filters and their choice: the straightforward code, and the same sums sixteen bytes at a time
// with SSE2 where the target has it.
#include "command/products/quicklook/png_filters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Turns RGB rows into PNG scanlines by trying all five filters on each row and keeping the one
// with the smallest sum of magnitudes. filterRow fills one trial row and one sum per filter,
// either with filterSpan alone or with the SSE2 code, which leaves the row's ends to filterSpan.
// Both ways must give the same bytes and sums, or the chosen filter would depend on the kernel.
// Prediction reads only the unfiltered picture, so ranges of rows can be filtered independently.
constexpr int kFilterTypes = 5;
constexpr std::size_t kPixelBytes = 3;

// The order of the tests settles ties as a, then b, then c, and a PNG decoder repeats it, so it
// must not change. For a = 10, b = 25, c = 20, p is 15 and the distances are 5, 10 and 5: a and c
// tie, and a is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The size of the byte read as a signed difference: 255 counts as 1, and 128 as 128.
inline int magnitude(std::uint8_t v) { return v < 128 ? v : 256 - v; }

// Bytes [from, to) of the row in filter `type`, given the row above (zeros for the first); their
// magnitudes added to `sum`.
void filterSpan(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t from, std::size_t to,
                std::uint8_t* out, std::int64_t& sum) {
    auto put = [&](std::size_t i, int predicted) {
        // The difference wraps modulo 256, and a decoder's addition wraps back: 5 - 10 is stored
        // as 251, with magnitude 5.
        const std::uint8_t v = static_cast<std::uint8_t>(row[i] - predicted);
        out[i] = v;
        sum += magnitude(v);
    };
    const std::size_t k = kPixelBytes;
    switch (type) {
        case 0:
            for (std::size_t i = from; i < to; ++i) put(i, 0);
            break;
        case 1:
            // The first pixel has no left neighbour, so 0 stands in for it.
            for (std::size_t i = from; i < to; ++i) put(i, i >= k ? row[i - k] : 0);
            break;
        case 2:
            for (std::size_t i = from; i < to; ++i) put(i, above[i]);
            break;
        case 3:
            // The sum is formed as int, so 255 + 255 halves to 255 instead of wrapping first.
            for (std::size_t i = from; i < to; ++i) put(i, ((i >= k ? row[i - k] : 0) + above[i]) / 2);
            break;
        default:
            for (std::size_t i = from; i < to; ++i)
                put(i, i >= k ? paeth(row[i - k], above[i], above[i - k]) : paeth(0, above[i], 0));
            break;
    }
}

#if defined(__SSE2__)
// The unsigned minimum of v and -v equals magnitude() for each byte: for 255 it is min(255, 1) =
// 1.
inline __m128i magnitudes(__m128i v) { return _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)); }

// The predictions of the Paeth filter for eight pixels' bytes widened to 16 bits.
inline __m128i paethWide(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    // With p = a + b - c, p - a is b - c, p - b is a - c, and p - c is the sum of the two. That
    // sum reaches from -510 to 510, which is why the bytes are widened to 16 bits.
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c), abc = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
    // These masks are the negations of the <= tests in paeth, so ties fall the same way.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

// The Paeth predictions of sixteen bytes.
inline __m128i paethBytes(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = paethWide(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = paethWide(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    // Each prediction is one of the input bytes, so the saturating pack changes no value.
    return _mm_packus_epi16(low, high);
}

// Every filter of the row as filterSpan gives it, sixteen bytes at a time from byte kPixelBytes on
// (where every neighbour is in the row), the rest byte by byte.
void filterRowWide(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                   std::uint8_t* const trials[kFilterTypes], std::int64_t sums[kFilterTypes]) {
    // The first pixel goes through filterSpan because the loads kPixelBytes back would otherwise
    // start before the row.
    const std::size_t head = length < kPixelBytes ? length : kPixelBytes;
    for (int t = 0; t < kFilterTypes; ++t) filterSpan(t, row, above, 0, head, trials[t], sums[t]);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i total[kFilterTypes];
    for (__m128i& t : total) t = zero;
    std::size_t i = head;
    // Only whole blocks are loaded, so nothing past the row is read. A row of 30 bytes has bytes 0
    // to 2 as head, 3 to 18 as one block and 19 to 29 as tail.
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - kPixelBytes));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i - kPixelBytes));
        // (a + b) / 2 rounded down: the rounded-up average less the bit rounding added.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        const __m128i predicted = paethBytes(a, b, c);
        const __m128i filtered[kFilterTypes] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, average),
                                                _mm_sub_epi8(x, predicted)};
        for (int t = 0; t < kFilterTypes; ++t) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(trials[t] + i), filtered[t]);
            // The sum of absolute differences from zero adds up eight magnitudes into each 64-bit
            // half, so the totals cannot overflow a byte lane.
            total[t] = _mm_add_epi64(total[t], _mm_sad_epu8(magnitudes(filtered[t]), zero));
        }
    }
    for (int t = 0; t < kFilterTypes; ++t) {
        std::uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), total[t]);
        // Added to the sum the head has already left here; the tail adds its own below.
        sums[t] += static_cast<std::int64_t>(halves[0] + halves[1]);
    }
    for (int t = 0; t < kFilterTypes; ++t) filterSpan(t, row, above, i, length, trials[t], sums[t]);
}
#endif

void filterRow(PngFilterKernel kernel, const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
               std::uint8_t* const trials[kFilterTypes], std::int64_t sums[kFilterTypes]) {
#if defined(__SSE2__)
    // Without SSE2 this kernel is served by the plain loop below too.
    if (kernel == PngFilterKernel::kFastest) {
        filterRowWide(row, above, length, trials, sums);
        return;
    }
#else
    (void)kernel;
#endif
    for (int t = 0; t < kFilterTypes; ++t) filterSpan(t, row, above, 0, length, trials[t], sums[t]);
}

}  // namespace

void filterPngRows(int width, int height, const std::uint8_t* rgb, std::uint8_t* out, PngFilterKernel kernel) {
    filterPngRowRange(width, 0, height, rgb, out, kernel);
}

void filterPngRowRange(int width, int begin, int end, const std::uint8_t* rgb, std::uint8_t* out,
                       PngFilterKernel kernel) {
    const std::size_t length = static_cast<std::size_t>(width) * kPixelBytes;
    std::vector<std::uint8_t> zeros(length, 0), trialBytes(length * kFilterTypes);
    std::uint8_t* trials[kFilterTypes];
    // One buffer holds the five trial rows end to end, and each picture row overwrites them.
    for (int t = 0; t < kFilterTypes; ++t) trials[t] = trialBytes.data() + length * t;
    for (int y = begin; y < end; ++y) {
        const std::uint8_t* row = rgb + length * y;
        // Only the picture's row 0 has zeros above it. A range that begins lower reads row begin -
        // 1 from rgb, so that row must be there, and the result matches filtering the whole
        // picture at once.
        const std::uint8_t* above = y == 0 ? zeros.data() : rgb + length * (y - 1);
        std::int64_t sums[kFilterTypes] = {};
        filterRow(kernel, row, above, length, trials, sums);
        int best = 0;
        for (int t = 1; t < kFilterTypes; ++t)
            if (sums[t] < sums[best]) best = t;
        std::uint8_t* line = out + (length + 1) * (y - begin);
        line[0] = static_cast<std::uint8_t>(best);
        std::memcpy(line + 1, trials[best], length);
    }
}
