// Pieces of deflate data: block starts found where zlib says blocks start, pieces inflated from them without the bytes before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nifti/deflate_chunk.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

// Deflates generated data with sync flushes, takes the block boundaries the fixture reports as the
// truth, and holds the block finder and the piece decoder to them. The finder must give the first
// dynamic, non-final block at or after a bit. The decoder starts in mid-stream, once without the
// earlier output, leaving marks that the test resolves, and once with it. Data that are spoiled or
// never end must be refused.
std::vector<unsigned char> field(std::size_t n) {
    std::uint32_t seed = 11;
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A slow ramp of 0 to 108 that repeats every 4000 bytes, with noise of 0 to 3 on the even
        // bytes; the sum is at most 111 and fits a byte.
        bytes[i] = static_cast<unsigned char>((i % 4000) / 37 + (i % 2 ? 0 : (seed >> 30)));
    }
    return bytes;
}

// The first bits of a block: whether it is a dynamic one and not the last.
bool dynamicNotLast(const std::vector<unsigned char>& raw, std::uint64_t bit) {
    unsigned v = 0;
    // Deflate packs bits from the lowest of each byte up. The first is the final flag and the next
    // two the block type, so type 2 without the flag reads as 2 << 1 = 4.
    for (unsigned i = 0; i < 3; ++i) v |= ((raw[(bit + i) / 8] >> ((bit + i) % 8)) & 1u) << i;
    return v == 4;
}

// `size` is the length before compression.
struct Level {
    int level;
    std::size_t size;
};

class FindsBlockStarts : public ::testing::TestWithParam<Level> {};

TEST_P(FindsBlockStarts, AtTheFirstDynamicBlockAtOrAfterAnyBit) {
    const std::vector<unsigned char> raw = syncFlushedDeflate(field(GetParam().size), GetParam().level);
    const std::vector<BlockBoundary> blocks = blockBoundaries(raw);
    std::vector<std::uint64_t> starts;
    for (const BlockBoundary& b : blocks)
        if (dynamicNotLast(raw, b.bit)) starts.push_back(b.bit);
    ASSERT_GE(starts.size(), 3u);
    const std::uint64_t end = std::uint64_t(raw.size()) * 8;
    // Seven places spread over the data, the first at bit 0, most likely in the middle of a block.
    for (std::uint64_t from = 0; from < end; from += end / 7 + 1) {
        // `end` stands for no start left, in which case the finder must return false.
        std::uint64_t expected = end;
        for (const std::uint64_t s : starts)
            if (s >= from) {
                expected = s;
                break;
            }
        std::uint64_t found = end;
        const bool any = findBlockStart(raw.data(), raw.size(), from, end, found);
        EXPECT_EQ(any, expected < end) << from;
        if (any) EXPECT_EQ(found, expected) << from;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FindsBlockStarts,
                         ::testing::Values(Level{1, 3u << 20}, Level{6, 3u << 20}, Level{9, 2u << 20}));

TEST(FindsBlockStarts, InStoredBytesThatHoldDeflateData) {
    // The stored bytes of a gzip member start 15 bytes in (header, block header, lengths).
    const std::vector<unsigned char> inner = syncFlushedDeflate(field(100000), 6);
    const std::vector<unsigned char> member = storedGzip(inner);
    std::uint64_t found = 0;
    // Past the 10-byte gzip header, one byte of block header and four of lengths come before the
    // stored bytes, so the inner data start at bit 40. The search begins at bit 8, behind the
    // stored block's own header bits.
    ASSERT_TRUE(findBlockStart(member.data() + 10, member.size() - 10, 8, std::uint64_t(member.size() - 10) * 8, found));
    EXPECT_EQ(found, std::uint64_t(5) * 8);
}

class InflatesAPiece : public ::testing::TestWithParam<Level> {};

TEST_P(InflatesAPiece, FromABlockStartWithMarksForTheBytesBeforeIt) {
    const std::vector<unsigned char> data = field(GetParam().size);
    const std::vector<unsigned char> raw = syncFlushedDeflate(data, GetParam().level);
    const std::vector<BlockBoundary> blocks = blockBoundaries(raw);
    ASSERT_GE(blocks.size(), 4u);
    // A piece from one third to two thirds of the blocks, so that there are data on both sides of
    // it.
    const BlockBoundary from = blocks[blocks.size() / 3], to = blocks[blocks.size() * 2 / 3];
    // The marks reach back a whole window, so at least that much output must come before the
    // piece.
    ASSERT_GE(from.before, kDeflateWindow);
    ChunkDecode c;
    c.data = raw.data();
    c.size = raw.size();
    c.startBit = from.bit;
    c.stopBit = to.bit;
    ASSERT_TRUE(decodeChunk(c));
    EXPECT_EQ(c.endBit, to.bit);
    EXPECT_FALSE(c.final);
    // Marks stand for the 32 KiB before the piece; the rest is its own.
    std::vector<unsigned char> out;
    const unsigned char* before = data.data() + from.before - kDeflateWindow;
    for (std::size_t i = 0; i < c.marked; ++i) {
        // A value below kMarkBase is the byte itself; from kMarkBase up it is an index into the
        // window before the piece, where kMarkBase + 0 is the window's oldest byte.
        const std::uint16_t v = c.markedBuffer.data[i];
        out.push_back(v < kMarkBase ? static_cast<unsigned char>(v) : before[v - kMarkBase]);
    }
    out.insert(out.end(), c.bytes.data + c.bytesStart, c.bytes.data + c.bytesEnd);
    // `before` counts the inflated bytes ahead of a boundary, so the difference is the piece's
    // inflated length.
    ASSERT_EQ(out.size(), to.before - from.before);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + static_cast<long>(from.before)));

    // With the bytes before it known, the same bytes.
    ChunkDecode known;
    known.data = raw.data();
    known.size = raw.size();
    known.startBit = from.bit;
    known.stopBit = to.bit;
    known.history = before;
    known.historySize = kDeflateWindow;
    ASSERT_TRUE(decodeChunk(known));
    // With the window given, every reference back can be resolved at once and nothing is left
    // marked.
    EXPECT_EQ(known.marked, 0u);
    ASSERT_EQ(known.bytesEnd - known.bytesStart, out.size());
    EXPECT_EQ(std::memcmp(known.bytes.data + known.bytesStart, out.data(), out.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, InflatesAPiece, ::testing::Values(Level{1, 2u << 20}, Level{6, 2u << 20}, Level{9, 1u << 20}));

struct Spoiled {
    const char* name;
    std::size_t cut;    // bytes cut off the end
    long flip;          // a byte whose bits are all flipped (-1: none)
};

class RefusesAPiece : public ::testing::TestWithParam<Spoiled> {};

TEST_P(RefusesAPiece, ThatIsNotValidDeflateData) {
    std::vector<unsigned char> raw = syncFlushedDeflate(field(1u << 20), 6);
    const Spoiled& s = GetParam();
    raw.resize(raw.size() - s.cut);
    if (s.flip >= 0) raw[static_cast<std::size_t>(s.flip)] ^= 0xff;
    ChunkDecode c;
    c.data = raw.data();
    c.size = raw.size();
    c.startBit = 0;
    // A stop 100 bytes beyond the data is never reached, so decoding cannot succeed by stopping
    // there.
    c.stopBit = std::uint64_t(raw.size() + 100) * 8;
    // Nothing comes before bit 0, so the history is given but has no bytes; left unset, as in the
    // first decode of a piece above, it would ask for marks.
    static const unsigned char kNone = 0;
    c.history = &kNone;
    c.historySize = 0;
    EXPECT_FALSE(decodeChunk(c));
}

INSTANTIATE_TEST_SUITE_P(Damage, RefusesAPiece,
                         ::testing::Values(Spoiled{"no final block", 0, -1}, Spoiled{"cut", 3000, -1},
                                           Spoiled{"a block type that does not exist", 0, 0}));

}  // namespace
