// Inflating a piece of a raw deflate stream from a given bit, marking references into an unknown window.
#include "nifti/deflate_chunk.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Bits read least significant first, 56 or more of them held after each refill; past the data
// zeros come in and are counted, so that a read beyond the end shows.
struct Bits {
    const unsigned char* data;
    // Next byte to load. The bits before it that are still unused sit in `buffer`, so the reading
    // position is derived from both.
    const unsigned char* p;
    const unsigned char* end;
    std::uint64_t buffer = 0;
    unsigned count = 0;
    std::size_t beyond = 0;

    void start(const unsigned char* bytes, std::size_t size, std::uint64_t bit) {
        data = bytes;
        end = bytes + size;
        // Loading starts at the byte that holds the bit, and the bits before it are then dropped:
        // for bit 13 that is byte 1 with 5 bits dropped.
        p = bytes + (bit >> 3);
        refill();
        drop(static_cast<unsigned>(bit & 7));
    }
    void refill() {
        if (count > 56) return;
        if (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            // Only whole bytes that fit are counted, though bits of the next one may land above
            // `count`. The next refill ORs the same bits onto them, which changes nothing. With
            // count 13, p moves (63 - 13) >> 3 = 6 bytes and count becomes 13 | 56 = 61. The load
            // relies on a little-endian machine.
            buffer |= v << count;
            p += (63 - count) >> 3;
            count |= 56;
            return;
        }
        // Within the last 8 bytes the load would read past the end, so bytes come in singly and
        // zeros follow them.
        while (count <= 56) {
            std::uint64_t byte = 0;
            if (p < end)
                byte = *p++;
            else
                ++beyond;
            buffer |= byte << count;
            count += 8;
        }
    }
    void drop(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    unsigned take(unsigned n) {
        const auto v = static_cast<unsigned>(buffer & ((std::uint64_t(1) << n) - 1));
        drop(n);
        return v;
    }
    // Bits loaded, padding included, less those still held. After a start at bit 13 with enough
    // data, 8 bytes are loaded and 51 bits held: 64 - 51 = 13.
    std::uint64_t position() const { return std::uint64_t(p - data + beyond) * 8 - count; }
    // Padding that is merely buffered is no overrun; only having consumed some of it is.
    bool overrun() const { return beyond > 0 && position() > std::uint64_t(end - data) * 8; }
};

// Lookup tables: kRootBits of the next bits give a symbol and its length, or for longer codes the
// place of a second table indexed by the bits after them.
constexpr unsigned kRootBits = 10;
// Marks a root entry that leads to a second table: the low 16 bits are that table's offset, the 8
// bits from bit 16 its index width. Other entries hold the symbol low and the full code length
// from bit 16.
constexpr std::uint32_t kLink = std::uint32_t(1) << 31;
// Symbol 0xffff lies above every real symbol, so the range checks after decodeSymbol reject it
// without a test of their own.
constexpr std::uint32_t kInvalid = 0xffff | (std::uint32_t(1) << 16);

// Codes have at most 15 bits, so a second table has at most 2^(15 - 10) = 32 entries, and there is
// at most one per symbol. Code-length codes have at most 7 bits and fit in their root table.
struct Tables {
    std::uint32_t lit[(1 << kRootBits) + 288 * 32];
    std::uint32_t dist[(1 << kRootBits) + 32 * 32];
    std::uint32_t lengths[1 << 7];
};

// Huffman codes arrive most significant bit first while Bits hands out the least significant
// first, so the tables are indexed by the mirrored code: 110 becomes 011.
unsigned reversed(unsigned code, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i) r |= ((code >> i) & 1) << (bits - 1 - i);
    return r;
}

// Canonical codes of the lengths; false for a set that is over-full or (unless `lenient`, which
// allows no code or a single one-bit code, as distances may have) not complete.
bool buildTable(const unsigned char* lengths, unsigned n, unsigned root, std::uint32_t* table, bool lenient) {
    unsigned count[16] = {0};
    for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
    // Length 0 means an unused symbol; counting it would shift the first code computed below.
    count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned l = 1; l <= 15; ++l) {
        // `left` is the number of codes still free at this length. Lengths 1, 2, 2 give 2 - 1 = 1,
        // then 2 - 2 = 0: complete. Three codes of length 1 give -1: over-full.
        left = left * 2 - static_cast<int>(count[l]);
        if (left < 0) return false;
        if (count[l] > 0) longest = l;
    }
    if (left > 0 && !(lenient && (longest == 0 || (longest == 1 && count[1] == 1)))) return false;
    const unsigned rootSize = 1u << root;
    for (unsigned i = 0; i < rootSize; ++i) table[i] = kInvalid;
    unsigned next[16];
    unsigned code = 0;
    for (unsigned l = 1; l <= 15; ++l) {
        // First code of each length: lengths 1, 2, 2 get the codes 0, 10 and 11.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    const unsigned subBits = longest > root ? longest - root : 0;
    unsigned used = rootSize;
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned l = lengths[sym];
        if (l == 0) continue;
        const unsigned r = reversed(next[l]++, l);
        const std::uint32_t entry = sym | (std::uint32_t(l) << 16);
        if (l <= root) {
            // The bits above a short code belong to what follows, so each of their values gets the
            // entry: a 3-bit code fills 128 of 1024 places.
            for (unsigned k = r; k < rootSize; k += 1u << l) table[k] = entry;
            continue;
        }
        const unsigned prefix = r & (rootSize - 1);
        // The first long code with this prefix opens the second table, and later ones share it.
        // All second tables are sized for the longest code.
        if ((table[prefix] & kLink) == 0) {
            table[prefix] = kLink | (std::uint32_t(subBits) << 16) | used;
            for (unsigned k = 0; k < (1u << subBits); ++k) table[used + k] = kInvalid;
            used += 1u << subBits;
        }
        const unsigned base = table[prefix] & 0xffff;
        // The stored length is still the whole one, as decodeSymbol drops root and second-table
        // bits together.
        for (unsigned k = r >> root; k < (1u << subBits); k += 1u << (l - root)) table[base + k] = entry;
    }
    return true;
}

// The next symbol; the bits must have been refilled.
inline unsigned decodeSymbol(Bits& b, const std::uint32_t* table, unsigned root) {
    std::uint32_t e = table[b.buffer & ((1u << root) - 1)];
    if (e & kLink) {
        const unsigned sub = (e >> 16) & 0xff;
        e = table[(e & 0xffff) + ((b.buffer >> root) & ((1u << sub) - 1))];
    }
    b.drop((e >> 16) & 0xff);
    return e & 0xffff;
}

// Indexed by symbol - 257. Symbol 266 is index 9: base 13 and one extra bit, so length 13 or 14.
const unsigned short kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last entry reaches 24577 + 8191 = 32768, the farthest distance.
const unsigned short kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                      33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned char kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct FixedTables {
    Tables tables;
    FixedTables() {
        unsigned char lengths[320];
        // Symbols 286 and 287 get lengths too, though no match may use them: without them the code
        // would be incomplete and buildTable would refuse it.
        for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (unsigned i = 288; i < 320; ++i) lengths[i] = 5;
        buildTable(lengths, 288, kRootBits, tables.lit, false);
        buildTable(lengths + 288, 30, kRootBits, tables.dist, true);
    }
};

// Built at the first call, which C++ does once even when several threads arrive together, then
// shared as const and kept until the program ends.
const Tables& fixedTables() {
    static const FixedTables* fixed = new FixedTables;
    return fixed->tables;
}

// A dynamic block's header after its three first bits.
bool readDynamicHeader(Bits& b, Tables& t) {
    static const unsigned char kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    b.refill();
    const unsigned literals = b.take(5) + 257, distances = b.take(5) + 1, codes = b.take(4) + 4;
    if (literals > 286 || distances > 30) return false;
    unsigned char lengths[320] = {0};
    for (unsigned i = 0; i < codes; ++i) {
        b.refill();
        // Lengths that are not sent stay 0, which leaves those symbols without a code.
        lengths[kOrder[i]] = static_cast<unsigned char>(b.take(3));
    }
    if (!buildTable(lengths, 19, 7, t.lengths, false)) return false;
    // Literal and distance lengths form one sequence, so a repeat may run from the first set into
    // the second.
    const unsigned total = literals + distances;
    unsigned char codeLengths[320] = {0};
    for (unsigned n = 0; n < total;) {
        b.refill();
        const unsigned sym = decodeSymbol(b, t.lengths, 7);
        if (sym < 16) {
            codeLengths[n++] = static_cast<unsigned char>(sym);
            continue;
        }
        unsigned repeat = 0;
        unsigned char value = 0;
        if (sym == 16) {
            if (n == 0) return false;
            repeat = 3 + b.take(2);
            value = codeLengths[n - 1];
        } else if (sym == 17) {
            repeat = 3 + b.take(3);
        } else if (sym == 18) {
            repeat = 11 + b.take(7);
        } else {
            return false;
        }
        // Keeps a repeat inside the announced count, at most 286 + 30 = 316, and so inside the
        // array.
        if (n + repeat > total) return false;
        for (unsigned k = 0; k < repeat; ++k) codeLengths[n++] = value;
    }
    // Without a code for symbol 256 the block could not end.
    if (codeLengths[256] == 0) return false;
    return buildTable(codeLengths, literals, kRootBits, t.lit, false) &&
           buildTable(codeLengths + literals, distances, kRootBits, t.dist, true) && !b.overrun();
}

// Reads a length and distance after length symbol `sym` (257 or more); false when invalid.
inline bool readMatch(Bits& b, const Tables& t, unsigned sym, unsigned& length, unsigned& distance) {
    // Symbols 286 and 287 as well as the invalid 0xffff end up at 29 or more and are refused. One
    // refill covers the whole match: at most 15 + 5 + 15 + 13 = 48 bits.
    sym -= 257;
    if (sym >= 29) return false;
    length = kLengthBase[sym] + b.take(kLengthExtra[sym]);
    const unsigned d = decodeSymbol(b, t.dist, kRootBits);
    if (d >= 30) return false;
    distance = kDistBase[d] + b.take(kDistExtra[d]);
    return true;
}

// Room for the longest match (and the 8 bytes a copy may write past it) after `n` elements.
// False past `limit` elements too: data that expand that far are left to the caller.
template <typename T>
inline bool roomFor(GrowBuffer<T>& out, std::size_t n, std::size_t limit) {
    // `limit` counts only when the buffer must grow, so output may pass it within the capacity
    // already there.
    return n + 258 + 8 <= out.capacity || (n <= limit && out.reserve(n + 258 + 8 + (std::size_t(1) << 16)));
}

// One block's symbols into bytes whose first `n` (history included) are known.
bool inflateBytes(Bits& b, const Tables& t, GrowBuffer<unsigned char>& out, std::size_t& n, std::size_t limit) {
    for (;;) {
        if (!roomFor(out, n, limit)) return false;
        // Fetched again for each symbol, since roomFor may have grown the buffer.
        unsigned char* o = out.data;
        b.refill();
        // Padding zeros could decode as symbols on and on. At most 8 bytes are held, so a ninth
        // padding byte means that bits past the end were consumed.
        if (b.beyond > 8) return false;
        const unsigned sym = decodeSymbol(b, t.lit, kRootBits);
        if (sym < 256) {
            o[n++] = static_cast<unsigned char>(sym);
            continue;
        }
        if (sym == 256) return !b.overrun();
        unsigned length = 0, distance = 0;
        if (!readMatch(b, t, sym, length, distance) || distance > n) return false;
        unsigned char* to = o + n;
        const unsigned char* from = to - distance;
        if (distance >= 8) {
            // At distance 8 or more each step reads only bytes already written. It may write up to
            // 7 bytes past the match, which roomFor allows for.
            for (unsigned i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            // Source and target overlap, so bytes written by this copy are read again: distance 3
            // repeats a three-byte pattern.
            for (unsigned i = 0; i < length; ++i) to[i] = from[i];
        }
        n += length;
    }
}

// One block's symbols into marked output: references before the piece become marks.
// `lastMark` is raised past every mark written.
bool inflateMarked(Bits& b, const Tables& t, GrowBuffer<std::uint16_t>& out, std::size_t& n, std::size_t& lastMark,
                   std::size_t& lowestMark, std::size_t limit) {
    for (;;) {
        if (!roomFor(out, n, limit)) return false;
        std::uint16_t* o = out.data;
        b.refill();
        if (b.beyond > 8) return false;
        const unsigned sym = decodeSymbol(b, t.lit, kRootBits);
        if (sym < 256) {
            o[n++] = static_cast<std::uint16_t>(sym);
            continue;
        }
        if (sym == 256) return !b.overrun();
        unsigned length = 0, distance = 0;
        if (!readMatch(b, t, sym, length, distance)) return false;
        if (distance > n) {
            // A mark is kMarkBase plus an index into the window before the piece. With a
            // 32768-byte window, n = 10 and distance 50, the first index is 32728. Marks copied
            // later need no check here, as they were counted when first written.
            if (kDeflateWindow + n - distance < lowestMark) lowestMark = kDeflateWindow + n - distance;
            for (unsigned i = 0; i < length; ++i) {
                const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(n + i) - static_cast<std::ptrdiff_t>(distance);
                // A match may begin before the piece and run into it; from q = 0 on it copies the
                // piece's own output.
                o[n + i] = q < 0 ? static_cast<std::uint16_t>(kMarkBase + kDeflateWindow + q) : o[q];
            }
            n += length;
            lastMark = n;
            continue;
        }
        unsigned any = 0;
        for (unsigned i = 0; i < length; ++i) {
            const std::uint16_t v = o[n - distance + i];
            o[n + i] = v;
            // An OR is never smaller than its parts, so one copied mark lifts `any` to kMarkBase.
            any |= v;
        }
        n += length;
        if (any >= kMarkBase) lastMark = n;
    }
}

// A stored block's bytes after its three first bits, as bytes or marked symbols.
template <typename T>
bool copyStored(Bits& b, GrowBuffer<T>& out, std::size_t& n, std::size_t limit) {
    // Skips to the next byte boundary: from bit 13, (0 - 13) & 7 = 3 bits lead to bit 16.
    b.drop(static_cast<unsigned>((0 - b.position()) & 7));
    b.refill();
    const unsigned length = b.take(16), check = b.take(16);
    // The length is followed by its complement, for example 5 by 0xfffa.
    if (length != (~check & 0xffff)) return false;
    if (n > limit || !out.reserve(n + length + 258 + 8)) return false;
    for (unsigned i = 0; i < length; ++i) {
        b.refill();
        out.data[n++] = static_cast<T>(b.take(8));
    }
    return !b.overrun();
}

// Whether a block header could start at the bits: a type that exists, a stored length that
// checks, a dynamic header within bounds.
bool plausibleHeader(Bits& b) {
    b.refill();
    b.drop(1);
    const unsigned type = b.take(2);
    if (type == 3) return false;
    if (type == 0) {
        b.drop(static_cast<unsigned>((0 - b.position()) & 7));
        b.refill();
        const unsigned length = b.take(16), check = b.take(16);
        return length == (~check & 0xffff);
    }
    if (type == 2) {
        const unsigned literals = b.take(5), distances = b.take(5);
        return literals <= 29 && distances <= 29;
    }
    return true;
}

// Up to 7 bits are shifted out, so at least 57 of the returned bits are valid; past the data they
// are zero.
std::uint64_t peek64(const unsigned char* data, std::size_t size, std::uint64_t bit) {
    const std::size_t at = static_cast<std::size_t>(bit >> 3);
    std::uint64_t v = 0;
    if (at + 8 <= size) {
        std::memcpy(&v, data + at, 8);
    } else {
        for (std::size_t i = 0; at + i < size && i < 8; ++i) v |= std::uint64_t(data[at + i]) << (8 * i);
    }
    return v >> (bit & 7);
}

// A trial block that inflates to more than this is not taken for one.
constexpr std::size_t kMostTrialOutput = std::size_t(8) << 20;

}  // namespace

// Decodes whole blocks from startBit. With a history, even an empty one, output goes to `bytes`
// behind it; without one it begins as marked symbols and may change to bytes at a block boundary.
// The result is then the `marked` symbols followed by bytes[bytesStart, bytesEnd). On false the
// output is incomplete.
bool decodeChunk(ChunkDecode& c) {
    std::unique_ptr<Tables> tables(new (std::nothrow) Tables);
    if (!tables) return false;
    Bits b;
    b.start(c.data, c.size, c.startBit);
    c.marked = 0;
    c.final = false;
    c.lowestMark = kDeflateWindow;
    std::size_t lastMark = 0;
    c.byteMode = c.history != nullptr;
    std::size_t n = 0;
    if (c.byteMode) {
        if (!c.bytes.reserve(c.historySize + (std::size_t(1) << 20))) return false;
        if (c.historySize > 0) std::memcpy(c.bytes.data, c.history, c.historySize);
        n = c.historySize;
        c.bytesStart = n;
    }
    for (;;) {
        // Tested only between blocks, so a piece ends at the first boundary at or after stopBit.
        // The second condition makes sure that at least one block is decoded.
        if (b.position() >= c.stopBit && b.position() != c.startBit) break;
        b.refill();
        const bool last = b.take(1) != 0;
        const unsigned type = b.take(2);
        const Tables* t = tables.get();
        if (type == 1) {
            t = &fixedTables();
        } else if (type == 2) {
            if (!readDynamicHeader(b, *tables)) return false;
        } else if (type == 3) {
            return false;
        }
        bool ok;
        if (c.byteMode)
            ok = type == 0 ? copyStored(b, c.bytes, n, c.limit) : inflateBytes(b, *t, c.bytes, n, c.limit);
        else
            ok = type == 0 ? copyStored(b, c.markedBuffer, c.marked, c.limit)
                           : inflateMarked(b, *t, c.markedBuffer, c.marked, lastMark, c.lowestMark, c.limit);
        if (!ok) return false;
        if (last) {
            c.final = true;
            break;
        }
        // No mark within reach any more: the rest is plain bytes, the last 32 KiB its history.
        if (!c.byteMode && c.marked - lastMark >= kDeflateWindow) {
            if (!c.bytes.reserve(kDeflateWindow + (std::size_t(1) << 20))) return false;
            const std::uint16_t* tail = c.markedBuffer.data + c.marked - kDeflateWindow;
            // The cast loses nothing, as these symbols all lie after the last mark and are below
            // 256.
            for (std::size_t i = 0; i < kDeflateWindow; ++i) c.bytes.data[i] = static_cast<unsigned char>(tail[i]);
            // The copied window is already part of the marked output, so the bytes that count
            // start after it.
            n = c.bytesStart = kDeflateWindow;
            c.byteMode = true;
        }
    }
    c.bytesEnd = c.byteMode ? n : c.bytesStart;
    if (!c.byteMode) c.bytesStart = c.bytesEnd = 0;
    c.endBit = b.position();
    return !b.overrun();
}

// Tries every bit in [fromBit, limitBit), cheapest checks first, and ends with a trial decode of
// the block. A hit is a very likely start, not a proven one. False also when memory runs out;
// `found` is then unchanged.
bool findBlockStart(const unsigned char* data, std::size_t size, std::uint64_t fromBit, std::uint64_t limitBit,
                    std::uint64_t& found) {
    std::unique_ptr<Tables> tables(new (std::nothrow) Tables);
    if (!tables) return false;
    GrowBuffer<std::uint16_t> scratch;
    for (std::uint64_t p = fromBit; p < limitBit; ++p) {
        const std::uint64_t v = peek64(data, size, p);
        // The low three bits equal 4 for a block that is not the last and has dynamic codes, so
        // other kinds are passed over. Counts above 29 would exceed 286 literals or 30 distances.
        if ((v & 7) != 4 || ((v >> 3) & 31) > 29 || ((v >> 8) & 31) > 29) continue;
        // The code lengths' code must be complete.
        const unsigned codes = static_cast<unsigned>((v >> 13) & 15) + 4;
        // Up to 19 lengths of 3 bits are 57 bits, just what a peek guarantees, hence a second one
        // from behind the 17 header bits.
        const std::uint64_t w = peek64(data, size, p + 17);
        unsigned sum = 0;
        for (unsigned i = 0; i < codes; ++i) {
            const unsigned l = static_cast<unsigned>((w >> (3 * i)) & 7);
            // Each code takes its share of 128: lengths 1, 2, 3, 3 give 64 + 32 + 16 + 16 = 128.
            if (l != 0) sum += 128u >> l;
        }
        if (sum != 128) continue;
        Bits b;
        b.start(data, size, p + 3);
        if (!readDynamicHeader(b, *tables)) continue;
        std::size_t n = 0, lastMark = 0, lowestMark = kDeflateWindow;
        // Marked output lets the trial run without knowing the window; `scratch` is reused from
        // one trial to the next.
        if (!inflateMarked(b, *tables, scratch, n, lastMark, lowestMark, kMostTrialOutput)) continue;
        if (!plausibleHeader(b) || b.overrun()) continue;
        found = p;
        return true;
    }
    return false;
}
