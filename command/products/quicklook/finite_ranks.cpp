// Values of given ranks among many floats from counts of their bits, a few at a time.
#include "command/products/quicklook/finite_ranks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "command/products/quicklook/picture_bands.h"

namespace {

// The key's bits counted in three rounds: sign, exponent and three bits of the fraction first,
// then ten bits and ten more, which leave one key.
constexpr int kFirstBits = 12, kLaterBits = 10;
constexpr std::size_t kFirstBins = std::size_t(1) << kFirstBits, kLaterBins = std::size_t(1) << kLaterBits;
constexpr int kPieceValues = 1 << 16;

// A key that orders finite floats as their values do (-0 as 0), and the float of a key.
std::uint32_t orderKey(float value) {
    if (value == 0.0f) value = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float valueOfKey(std::uint32_t key) {
    const std::uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int pieceCount(std::size_t values) { return static_cast<int>((values + kPieceValues - 1) / kPieceValues); }

struct Range {
    std::size_t begin, end;
};
Range pieceRange(std::size_t values, int piece) {
    const std::size_t begin = std::size_t(piece) * kPieceValues;
    return {begin, std::min(values, begin + kPieceValues)};
}

// The bin of `counts` (pieces x bins) that holds `rank`; `rank` becomes the rank within it.
std::size_t binHolding(const std::vector<std::uint32_t>& counts, std::size_t bins, std::size_t& rank) {
    const std::size_t pieces = counts.size() / bins;
    for (std::size_t bin = 0;; ++bin) {
        std::size_t inBin = 0;
        for (std::size_t p = 0; p < pieces; ++p) inBin += counts[p * bins + bin];
        if (rank < inBin || bin + 1 == bins) return bin;
        rank -= inBin;
    }
}

// Counts, piece by piece, the next kLaterBits bits of the keys of finite values whose leading
// `known` bits are `prefix`.
void countNextBits(const std::vector<float>& values, std::uint32_t prefix, int known, WorkerSet* workers,
                   std::vector<std::uint32_t>& counts) {
    const int pieces = pieceCount(values.size());
    counts.assign(std::size_t(pieces) * kLaterBins, 0);
    const int shift = 32 - known - kLaterBits;
    auto count = [&](int piece) {
        std::uint32_t* out = counts.data() + std::size_t(piece) * kLaterBins;
        const Range r = pieceRange(values.size(), piece);
        for (std::size_t i = r.begin; i < r.end; ++i) {
            if (!std::isfinite(values[i])) continue;
            const std::uint32_t key = orderKey(values[i]);
            if (key >> (32 - known) == prefix) ++out[(key >> shift) & (kLaterBins - 1)];
        }
    };
    sharePieces(workers, pieces, count);
}

}  // namespace

void countFiniteBins(const std::vector<float>& values, WorkerSet* workers, FiniteBins& bins) {
    const int pieces = pieceCount(values.size());
    bins.counts.assign(std::size_t(pieces) * kFirstBins, 0);
    std::vector<float> low(std::size_t(pieces), INFINITY), high(std::size_t(pieces), -INFINITY);
    auto count = [&](int piece) {
        std::uint32_t* counts = bins.counts.data() + std::size_t(piece) * kFirstBins;
        const Range r = pieceRange(values.size(), piece);
        float smallest = INFINITY, largest = -INFINITY;
        for (std::size_t i = r.begin; i < r.end; ++i) {
            const float v = values[i];
            if (!std::isfinite(v)) continue;
            ++counts[orderKey(v) >> (32 - kFirstBits)];
            smallest = std::min(smallest, v), largest = std::max(largest, v);
        }
        low[std::size_t(piece)] = smallest, high[std::size_t(piece)] = largest;
    };
    sharePieces(workers, pieces, count);
    bins.finite = 0;
    for (const std::uint32_t c : bins.counts) bins.finite += c;
    // Among equals the first, as a search in order finds it.
    bins.smallest = INFINITY, bins.largest = -INFINITY;
    for (int p = 0; p < pieces; ++p) {
        bins.smallest = std::min(bins.smallest, low[std::size_t(p)]);
        bins.largest = std::max(bins.largest, high[std::size_t(p)]);
    }
}

float finiteValueAtRank(const std::vector<float>& values, const FiniteBins& bins, std::size_t rank,
                        WorkerSet* workers) {
    std::uint32_t prefix = static_cast<std::uint32_t>(binHolding(bins.counts, kFirstBins, rank));
    std::vector<std::uint32_t> counts;
    for (int known = kFirstBits; known < 32; known += kLaterBits) {
        countNextBits(values, prefix, known, workers, counts);
        prefix = prefix << kLaterBits | static_cast<std::uint32_t>(binHolding(counts, kLaterBins, rank));
    }
    return valueOfKey(prefix);
}
