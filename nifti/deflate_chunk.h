// Inflating a piece of a raw deflate stream from a given bit, with the 32 KiB before it known or
// not: where it is not, references into it are kept as marks to be filled in later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// How far back a deflate reference reaches.
constexpr std::size_t kDeflateWindow = 32768;

// A growable array of plain elements that reports a failed allocation instead of throwing.
template <typename T>
struct GrowBuffer {
    T* data = nullptr;
    std::size_t capacity = 0;
    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    ~GrowBuffer() { std::free(data); }
    // Room for at least `count` elements, the contents kept.
    bool reserve(std::size_t count) {
        if (count <= capacity) return true;
        if (count < capacity * 2) count = capacity * 2;
        if (count > SIZE_MAX / sizeof(T)) return false;
        void* grown = std::realloc(data, count * sizeof(T));
        if (grown == nullptr) return false;
        data = static_cast<T*>(grown);
        capacity = count;
        return true;
    }
};

// A symbol of the marked output: below 256 a byte; kMarkBase + i the byte i of the 32 KiB
// before the piece (i = 0 the farthest).
constexpr std::uint16_t kMarkBase = 256;

struct ChunkDecode {
    // The deflate stream's bytes; bits beyond them read as zeros and make the piece invalid.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t startBit = 0;  // a block's first bit
    // The piece ends at the first block boundary at or beyond this bit, or after the final block.
    std::uint64_t stopBit = 0;
    // The bytes before the piece when known (history, historySize of them, at most 32 KiB; fewer
    // only at the stream's start); null: not known, the output starts marked.
    const unsigned char* history = nullptr;
    std::size_t historySize = 0;
    // More output than about this many bytes makes the piece fail (data that expand too far).
    std::size_t limit = std::size_t(16) << 20;

    // The output: `marked` symbols first (while a mark may still be referred to), then the bytes
    // bytes.data[bytesStart .. bytesEnd) (the kDeflateWindow bytes before bytesStart, or
    // all that exist, are the output before them).
    GrowBuffer<std::uint16_t> markedBuffer;
    std::size_t marked = 0;
    GrowBuffer<unsigned char> bytes;
    std::size_t bytesStart = 0, bytesEnd = 0;
    bool byteMode = false;
    std::size_t lowestMark = kDeflateWindow;  // the farthest byte before the piece a mark stands for
    std::uint64_t endBit = 0;
    bool final = false;  // the final block was inflated
};

// Inflates from startBit to the end rule; false for data that are not valid deflate, output past
// the limit, or memory that cannot be had.
bool decodeChunk(ChunkDecode& chunk);

// The first bit in [fromBit, limitBit) where a dynamic block, not the final one, starts whose
// header is well formed and whose symbols inflate to its end with every distance in reach, and
// after which a well-formed block header follows. False when none does.
bool findBlockStart(const unsigned char* data, std::size_t size, std::uint64_t fromBit, std::uint64_t limitBit,
                    std::uint64_t& found);
