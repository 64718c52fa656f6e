// Inflating one gzip member on several threads: each round, the first piece from where the last
// ended, every other piece from the first block start found in its share, kept only when the
// piece before it ended exactly there; marks then filled in from the bytes before each piece.
#include "nifti/parallel_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "nifti/deflate_chunk.h"
#include "nifti/file_mapping.h"
#include "platform/worker_set.h"

namespace {

// Inflated bytes a round aims at: what is handed out waits in the pieces' buffers, so this is
// memory a load holds beside the values (4 MiB inflates as fast as 7 here, with 3 MiB less held).
constexpr double kRoundOutput = 4.0 * 1024 * 1024;
// Pieces a round has for each worker at most: more than one, so that a worker held up by the
// system does not hold up the round.
constexpr int kPiecesPerWorker = 1;
// Slow rounds in a row that make the rest go to ISA-L.
constexpr int kSlowRoundsInARow = 2;
constexpr int kUnjudgedRounds = 2;
// The least a round aims at, for a small read.
constexpr double kFewestRoundOutput = 256.0 * 1024;
// Compressed bytes per piece, at least and at most.
constexpr double kFewestPieceBytes = 64.0 * 1024;
constexpr double kMostPieceBytes = 4.0 * 1024 * 1024;

struct Piece {
    ChunkDecode decode;
    std::uint64_t from = 0;  // where its share starts
    bool started = false;    // a block start was found (the first piece: always)
    bool ok = false;
    unsigned char after[kDeflateWindow];  // the last bytes of the output up to its end, right-aligned
    std::size_t afterSize = 0;
    const unsigned char* before = nullptr;  // right-aligned, beforeSize of them
    std::size_t beforeSize = 0;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    bool resolved = false;
    // Where its output goes: toCaller bytes from `at`; the marked and own bytes from keptMarked and
    // keptBytes on stay in its buffers.
    unsigned char* at = nullptr;
    std::size_t toCaller = 0, keptMarked = 0, keptBytes = 0;
    unsigned char byteOf[kMarkBase + kDeflateWindow];  // each symbol's byte
};

struct Span {
    const unsigned char* data;
    std::size_t size;
};

}  // namespace

struct ParallelInflate {
    const MappedFile* mapped = nullptr;
    std::size_t dropped = 0;  // the mapping's bytes before this were let go
    const unsigned char* stream = nullptr;  // the deflate data, the trailer and what follows
    std::size_t size = 0;
    std::size_t headerSize = 0;
    WorkerSet workers;
    int count = 1;
    std::vector<std::unique_ptr<Piece>> pieces;
    int inRound = 0;
    std::atomic<int> claimed{0};  // pieces taken by a worker in the current job
    std::uint64_t nextBit = 0;
    unsigned char history[kDeflateWindow];
    std::size_t historySize = 0;
    double ratio = 3.0;
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    bool ended = false;
    std::vector<Span> out;
    std::size_t outIndex = 0, outOffset = 0;
    // Rounds slower than this (inflated bytes a second), several in a row, hand the rest to ISA-L
    // on one thread, from where the last round ended: a machine busy with other work has no
    // cores to give.
    double leastRate = 0;
    int slowRounds = 0;
    int fullRounds = 0;
    std::unique_ptr<inflate_state> serial;
};

namespace {

// The gzip header's size; 0 for one this does not read (a header checksum is left to the serial
// inflater to check).
std::size_t headerSizeOf(const unsigned char* file, std::size_t size) {
    if (size < 18 || file[0] != 0x1f || file[1] != 0x8b || file[2] != 8 || (file[3] & 0xe2) != 0) return 0;
    const unsigned flags = file[3];
    std::size_t at = 10;
    if (flags & 4) {
        if (at + 2 > size) return 0;
        at += 2 + (file[at] | (std::size_t(file[at + 1]) << 8));
    }
    for (unsigned flag : {8u, 16u}) {
        if ((flags & flag) == 0) continue;
        while (at < size && file[at] != 0) ++at;
        ++at;
    }
    return at + 8 < size ? at : 0;
}

// A marked symbol as the byte it stands for, from the known bytes before the piece
// (right-aligned, beforeSize of them); false for a mark before the stream's start.
inline bool resolveSymbol(std::uint16_t v, const unsigned char* before, std::size_t beforeSize, unsigned char& byte) {
    if (v < kMarkBase) {
        byte = static_cast<unsigned char>(v);
        return true;
    }
    const std::size_t index = v - kMarkBase;
    if (index < kDeflateWindow - beforeSize) return false;
    byte = before[index];
    return true;
}

// The last bytes of the output up to a piece's end, from its own output and what came before it.
bool findWindowAfter(Piece& p) {
    const ChunkDecode& c = p.decode;
    unsigned char* w = p.after;
    if (c.byteMode) {
        // The bytes buffer starts with the 32 KiB before its output (or all the stream had).
        const std::size_t n = c.bytesEnd < kDeflateWindow ? c.bytesEnd : kDeflateWindow;
        std::memcpy(w + kDeflateWindow - n, c.bytes.data + c.bytesEnd - n, n);
        p.afterSize = n;
        return true;
    }
    const std::size_t own = c.marked < kDeflateWindow ? c.marked : kDeflateWindow;
    const std::uint16_t* tail = c.markedBuffer.data + c.marked - own;
    for (std::size_t i = 0; i < own; ++i)
        if (!resolveSymbol(tail[i], p.before, p.beforeSize, w[kDeflateWindow - own + i])) return false;
    std::size_t older = kDeflateWindow - own;
    if (older > p.beforeSize) older = p.beforeSize;
    std::memmove(w + kDeflateWindow - own - older, p.before + kDeflateWindow - older, older);
    p.afterSize = own + older;
    return true;
}

// A piece's output where it goes: the first bytes into the caller's buffer (`toCaller` of them,
// from `at`), the rest kept in the piece's own buffers, each mark filled in as its byte (in place,
// at the front of the marked buffer); and the checksum of it all.
void resolvePiece(Piece& p) {
    ChunkDecode& c = p.decode;
    const std::uint16_t* symbols = c.markedBuffer.data;
    auto* asBytes = reinterpret_cast<unsigned char*>(c.markedBuffer.data);
    p.keptMarked = p.keptBytes = 0;
    p.resolved = c.marked == 0 || c.lowestMark >= kDeflateWindow - p.beforeSize;
    if (!p.resolved) return;
    std::uint32_t crc = 0;
    std::size_t toCaller = p.toCaller;
    if (c.marked > 0) {
        unsigned char* byteOf = p.byteOf;
        for (unsigned v = 0; v < kMarkBase; ++v) byteOf[v] = static_cast<unsigned char>(v);
        std::memcpy(byteOf + kMarkBase, p.before, kDeflateWindow);
        const std::size_t direct = toCaller < c.marked ? toCaller : c.marked;
        unsigned char* to = p.at;
        for (std::size_t i = 0; i < direct; ++i) to[i] = byteOf[symbols[i]];
        for (std::size_t i = direct; i < c.marked; ++i) asBytes[i] = byteOf[symbols[i]];
        crc = crc32_gzip_refl(crc, to, direct);
        crc = crc32_gzip_refl(crc, asBytes + direct, c.marked - direct);
        toCaller -= direct;
        p.keptMarked = direct;
    }
    const unsigned char* own = c.bytes.data + c.bytesStart;
    const std::size_t ownSize = c.bytesEnd - c.bytesStart;
    const std::size_t direct = toCaller < ownSize ? toCaller : ownSize;
    if (ownSize > 0) {
        if (direct > 0) std::memcpy(p.at + (p.toCaller - toCaller), own, direct);
        crc = crc32_gzip_refl(crc, own, ownSize);
    }
    p.keptBytes = direct;
    p.crc = crc;
    p.length = c.marked + ownSize;
}

// The compressed pages before `used` leave the process.
void dropRead(ParallelInflate& s, std::size_t used) {
    if (used <= s.dropped) return;
    adviseMappedDone(*s.mapped, s.dropped, used);
    s.dropped = used;
}

struct Round {
    ParallelInflate* s;
    std::uint64_t share;  // compressed bits per piece
    std::uint64_t endBit;
};

void inflatePiece(const Round& r, int index) {
    ParallelInflate& s = *r.s;
    Piece& p = *s.pieces[index];
    ChunkDecode& c = p.decode;
    c.data = s.stream;
    c.size = s.size;
    c.stopBit = index + 1 < s.inRound ? p.from + r.share : r.endBit;
    c.limit = std::size_t(kRoundOutput) * 2;
    p.ok = false;
    p.resolved = false;
    if (index == 0) {
        c.history = s.history + kDeflateWindow - s.historySize;
        c.historySize = s.historySize;
        c.startBit = p.from;
        p.started = true;
    } else {
        c.history = nullptr;
        c.historySize = 0;
        p.started = findBlockStart(s.stream, s.size, p.from, p.from + r.share, c.startBit);
        if (!p.started) return;
    }
    p.ok = decodeChunk(c);
}

// Each worker takes the next piece not yet taken, so that one held up holds up no other.
void inflatePieces(void* context, int) {
    Round& r = *static_cast<Round*>(context);
    for (int i; (i = r.s->claimed.fetch_add(1)) < r.s->inRound;) inflatePiece(r, i);
}

void resolvePieces(void* context, int) {
    ParallelInflate& s = *static_cast<ParallelInflate*>(context);
    for (int i; (i = s.claimed.fetch_add(1)) < s.inRound;) resolvePiece(*s.pieces[i]);
}

std::uint32_t littleEndian32(const unsigned char* b) {
    return b[0] | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

// One round: the pieces inflated, the run of them that joins up kept, its first `room` bytes
// written to `out` (`made` of them), the rest kept for the next take. False when in doubt.
bool runRound(ParallelInflate& s, unsigned char* out, std::size_t room, std::size_t& made) {
    made = 0;
    s.out.clear();
    s.outIndex = s.outOffset = 0;
    const std::uint64_t dataBits = std::uint64_t(s.size - 8) * 8;
    if (s.nextBit >= dataBits) return false;
    // A small read (a header) gets a small round; a large one rounds of about equal size that
    // reach a little past it, so that no short round is left over.
    double target = kFewestRoundOutput;
    if (room > kFewestRoundOutput) {
        const double rounds = double((room + std::size_t(kRoundOutput) - 1) / std::size_t(kRoundOutput));
        target = double(room) / rounds * 1.05;
    }
    const double wanted = target / s.ratio;
    std::uint64_t pieces = static_cast<std::uint64_t>(wanted / kFewestPieceBytes);
    if (pieces < 1) pieces = 1;
    if (pieces > s.pieces.size()) pieces = s.pieces.size();
    double shareBytes = wanted / double(pieces);
    if (shareBytes < kFewestPieceBytes) shareBytes = kFewestPieceBytes;
    if (shareBytes > kMostPieceBytes) shareBytes = kMostPieceBytes;
    Round r{&s, std::uint64_t(shareBytes) * 8, 0};
    const std::uint64_t left = dataBits - s.nextBit;
    if (pieces > left / r.share) pieces = left / r.share < 1 ? 1 : left / r.share;
    s.inRound = static_cast<int>(pieces);
    r.endBit = s.nextBit + pieces * r.share;
    for (int i = 0; i < s.inRound; ++i) s.pieces[i]->from = s.nextBit + std::uint64_t(i) * r.share;
    s.claimed = 0;
    runOnWorkerSet(s.workers, &inflatePieces, &r);

    // The first piece starts where the last round ended: if it fails, the data are at fault (or
    // this inflater is stricter than need be): the serial inflater decides.
    if (!s.pieces[0]->ok) return false;
    int joined = 1;
    while (joined < s.inRound) {
        const Piece& last = *s.pieces[joined - 1];
        const Piece& next = *s.pieces[joined];
        if (last.decode.final || !next.started || !next.ok || last.decode.endBit != next.decode.startBit) break;
        ++joined;
    }
    s.inRound = joined;
    std::size_t offset = 0;
    for (int i = 0; i < joined; ++i) {
        Piece& p = *s.pieces[i];
        p.before = i == 0 ? s.history : s.pieces[i - 1]->after;
        p.beforeSize = i == 0 ? s.historySize : s.pieces[i - 1]->afterSize;
        if (!findWindowAfter(p)) return false;
        const std::size_t length = p.decode.marked + (p.decode.bytesEnd - p.decode.bytesStart);
        p.at = out + (offset < room ? offset : room);
        p.toCaller = offset >= room ? 0 : room - offset < length ? room - offset : length;
        offset += length;
    }
    s.claimed = 0;
    runOnWorkerSet(s.workers, &resolvePieces, &s);
    std::uint32_t crc = s.crc;
    std::uint64_t total = s.total;
    for (int i = 0; i < joined; ++i) {
        const Piece& p = *s.pieces[i];
        if (!p.resolved) return false;
        crc = static_cast<std::uint32_t>(crc32_combine(crc, p.crc, static_cast<z_off_t>(p.length)));
        total += p.length;
    }
    const Piece& last = *s.pieces[joined - 1];
    const std::uint64_t consumed = last.decode.endBit - s.nextBit;
    if (consumed > 0) {
        const double ratio = double(total - s.total) / (double(consumed) / 8);
        s.ratio = ratio < 1 ? 1 : ratio;
    }
    if (last.decode.final) {
        // The trailer right after the last block, and nothing after it.
        const std::size_t at = static_cast<std::size_t>((last.decode.endBit + 7) / 8);
        if (at + 8 != s.size || littleEndian32(s.stream + at) != crc ||
            littleEndian32(s.stream + at + 4) != static_cast<std::uint32_t>(total))
            return false;
        s.ended = true;
    }
    s.crc = crc;
    s.total = total;
    s.nextBit = last.decode.endBit;
    dropRead(s, s.headerSize + static_cast<std::size_t>(s.nextBit / 8));
    std::memcpy(s.history, last.after, kDeflateWindow);
    s.historySize = last.afterSize;
    for (int i = 0; i < joined; ++i) {
        const Piece& p = *s.pieces[i];
        const ChunkDecode& c = p.decode;
        made += p.toCaller;
        const auto* marked = reinterpret_cast<const unsigned char*>(c.markedBuffer.data);
        if (c.marked > p.keptMarked) s.out.push_back(Span{marked + p.keptMarked, c.marked - p.keptMarked});
        const std::size_t own = c.bytesEnd - c.bytesStart;
        if (own > p.keptBytes) s.out.push_back(Span{c.bytes.data + c.bytesStart + p.keptBytes, own - p.keptBytes});
    }
    return true;
}

// ISA-L from the block where the last round ended, with the bytes before it as its dictionary.
bool startSerially(ParallelInflate& s) {
    s.serial.reset(new (std::nothrow) inflate_state);
    if (!s.serial) return false;
    inflate_state& st = *s.serial;
    isal_inflate_init(&st);
    st.crc_flag = ISAL_DEFLATE;
    if (s.historySize > 0 &&
        isal_inflate_set_dict(&st, s.history + kDeflateWindow - s.historySize, static_cast<std::uint32_t>(s.historySize)) !=
            COMP_OK)
        return false;
    const std::size_t byte = static_cast<std::size_t>(s.nextBit / 8);
    const unsigned bits = static_cast<unsigned>(s.nextBit % 8);
    st.next_in = const_cast<unsigned char*>(s.stream) + byte;
    st.avail_in = static_cast<std::uint32_t>(s.size - byte);
    if (bits > 0) {
        // The rest of the first byte is already in the bit buffer.
        st.read_in = s.stream[byte] >> bits;
        st.read_in_length = static_cast<std::int32_t>(8 - bits);
        ++st.next_in;
        --st.avail_in;
    }
    return true;
}

// The rest of the member on one thread; its end checked against the trailer as a round's is.
bool inflateSerially(ParallelInflate& s, unsigned char* out, std::size_t room, std::size_t& made) {
    // The rounds' threads and buffers are not needed again (what they held has been handed out).
    if (!s.pieces.empty()) {
        endWorkerSet(s.workers);
        s.pieces.clear();
    }
    inflate_state& st = *s.serial;
    st.next_out = out;
    st.avail_out = static_cast<std::uint32_t>(room < (std::size_t(1) << 30) ? room : std::size_t(1) << 30);
    const std::uint32_t inBefore = st.avail_in;
    const int result = isal_inflate(&st);
    made = static_cast<std::size_t>(st.next_out - out);
    if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) return false;
    s.crc = crc32_gzip_refl(s.crc, out, made);
    s.total += made;
    dropRead(s, s.headerSize + static_cast<std::size_t>(st.next_in - s.stream));
    if (st.block_state != ISAL_BLOCK_FINISH) return made > 0 || st.avail_in != inBefore;
    // Bytes read ahead into the bit buffer are not part of the deflate data.
    const std::uint64_t usedBits = std::uint64_t(st.next_in - s.stream) * 8 - std::uint64_t(st.read_in_length);
    const std::size_t at = static_cast<std::size_t>((usedBits + 7) / 8);
    if (at + 8 != s.size || littleEndian32(s.stream + at) != s.crc ||
        littleEndian32(s.stream + at + 4) != static_cast<std::uint32_t>(s.total))
        return false;
    s.ended = true;
    return true;
}

}  // namespace

ParallelInflate* startParallelInflate(const MappedFile& mapped, int workers, double leastRate) {
    const unsigned char* file = mapped.bytes;
    const std::size_t size = mapped.size;
    const std::size_t header = headerSizeOf(file, size);
    // ISA-L's counts are 32-bit: a larger file is left to the serial inflater whole.
    if (header == 0 || size > std::size_t(0xffffffffu)) return nullptr;
    std::unique_ptr<ParallelInflate> s(new (std::nothrow) ParallelInflate);
    if (!s) return nullptr;
    s->mapped = &mapped;
    s->leastRate = leastRate;
    s->stream = file + header;
    s->size = size - header;
    s->headerSize = header;
    s->count = workers < 1 ? 1 : workers > kMaxWorkers ? kMaxWorkers : workers;
    try {
        s->out.reserve(std::size_t(2) * kPiecesPerWorker * s->count);
        for (int i = 0; i < kPiecesPerWorker * s->count; ++i) {
            s->pieces.emplace_back(new (std::nothrow) Piece);
            if (!s->pieces.back()) return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
    std::memset(&s->workers, 0, sizeof s->workers);
    startWorkerSet(s->workers, s->count);
    s->count = workerSetSize(s->workers);
    return s.release();
}

bool takeParallelInflated(ParallelInflate* s, unsigned char* out, std::size_t bytes, std::size_t& got) {
    got = 0;
    while (got < bytes) {
        if (s->outIndex < s->out.size()) {
            const Span& span = s->out[s->outIndex];
            std::size_t n = span.size - s->outOffset;
            if (n > bytes - got) n = bytes - got;
            std::memcpy(out + got, span.data + s->outOffset, n);
            got += n;
            s->outOffset += n;
            if (s->outOffset == span.size) {
                ++s->outIndex;
                s->outOffset = 0;
            }
            continue;
        }
        if (s->ended) return true;
        std::size_t made = 0;
        if (s->serial) {
            if (!inflateSerially(*s, out + got, bytes - got, made)) return false;
            got += made;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t before = s->total;
        if (!runRound(*s, out + got, bytes - got, made)) return false;
        got += made;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The first full rounds fault in their buffers' pages: they are not judged.
        if (s->inRound >= 4 && !s->ended && ++s->fullRounds > kUnjudgedRounds) {
            s->slowRounds = double(s->total - before) < s->leastRate * seconds ? s->slowRounds + 1 : 0;
            if (s->slowRounds >= kSlowRoundsInARow && !startSerially(*s)) return false;
        }
    }
    return true;
}

void endParallelInflate(ParallelInflate* s) {
    if (s == nullptr) return;
    endWorkerSet(s->workers);
    delete s;
}
