// The bytes of an input file as stored, or inflated when it holds gzip-compressed data: a large
// file on every core from a mapping of it, falling back to ISA-L on one core at any doubt.
#include "nifti/data_stream.h"

#include <isa-l/igzip_lib.h>

#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "nifti/file_mapping.h"
#include "nifti/parallel_inflate.h"

namespace {

// Compressed bytes read from the file per step.
constexpr std::size_t kInputChunk = std::size_t(1) << 20;
// Compressed files from this size on are inflated on several threads when the machine has them.
constexpr std::uint64_t kParallelFrom = std::uint64_t(1) << 20;
// Threads that inflate at most.
constexpr int kMostInflaters = 16;

}  // namespace

struct DataStream {
    InputFile file;
    bool compressed = false;
    std::uint64_t position = 0;
    // Bytes read from the file and not yet used: compressed input, or the first stored bytes.
    std::vector<unsigned char> input;
    std::size_t inputStart = 0, inputEnd = 0;
    bool fileEnded = false;
    std::unique_ptr<inflate_state> inflater;
    bool memberDone = false;
    // While not null, the parallel inflater hands the bytes out from the mapping.
    ParallelInflate* parallel = nullptr;
    MappedFile mapped;
    std::uint64_t taken = 0;   // inflated bytes the parallel inflater handed out
};

namespace {

bool damaged(const DataStream* s, const char* detail, std::string& error) {
    error = s->file.path + ": the compressed data are damaged (" + detail + ")";
    return false;
}

// Fills the input buffer when it is empty; at the end of the file it stays empty.
bool refill(DataStream* s, std::string& error) {
    if (s->inputStart < s->inputEnd || s->fileEnded) return true;
    std::size_t got = 0;
    if (!readInputFile(s->file, s->input.data(), s->input.size(), got, error)) return false;
    s->inputStart = 0;
    s->inputEnd = got;
    if (got == 0) s->fileEnded = true;
    return true;
}

// Keeps the unused bytes and reads more behind them (for input ISA-L cannot use piecemeal).
bool readMore(DataStream* s, std::string& error) {
    const std::size_t left = s->inputEnd - s->inputStart;
    for (std::size_t i = 0; i < left; ++i) s->input[i] = s->input[s->inputStart + i];
    s->inputStart = 0;
    s->inputEnd = left;
    std::size_t got = 0;
    if (!readInputFile(s->file, s->input.data() + left, s->input.size() - left, got, error)) return false;
    s->inputEnd = left + got;
    if (got == 0) s->fileEnded = true;
    return true;
}

// After a member, another follows only if gzip's signature does; anything else ends the data,
// as gzip itself ignores it.
bool startNextMember(DataStream* s, bool& started, std::string& error) {
    started = false;
    if (!refill(s, error)) return false;
    if (s->inputEnd - s->inputStart < 2 && !s->fileEnded && !readMore(s, error)) return false;
    if (s->inputEnd - s->inputStart < 2 || s->input[s->inputStart] != 0x1f || s->input[s->inputStart + 1] != 0x8b)
        return true;
    isal_inflate_init(s->inflater.get());
    s->inflater->crc_flag = ISAL_GZIP;
    s->memberDone = false;
    started = true;
    return true;
}

// Inflates up to `bytes` bytes; `untilMemberEnd` stops where the current member ends.
bool inflateInto(DataStream* s, unsigned char* out, std::size_t bytes, bool untilMemberEnd, std::size_t& got,
                 std::string& error) {
    got = 0;
    inflate_state& state = *s->inflater;
    while (got < bytes) {
        if (s->memberDone) {
            if (untilMemberEnd) return true;
            bool started = false;
            if (!startNextMember(s, started, error)) return false;
            if (!started) return true;
        }
        if (!refill(s, error)) return false;
        state.next_in = s->input.data() + s->inputStart;
        state.avail_in = static_cast<std::uint32_t>(s->inputEnd - s->inputStart);
        const std::size_t want = bytes - got;
        state.next_out = out + got;
        state.avail_out = static_cast<std::uint32_t>(
            want < std::numeric_limits<std::uint32_t>::max() ? want : std::numeric_limits<std::uint32_t>::max());
        const std::uint32_t inBefore = state.avail_in, outBefore = state.avail_out;
        const int result = isal_inflate(&state);
        s->inputStart = s->inputEnd - state.avail_in;
        const std::size_t produced = outBefore - state.avail_out;
        got += produced;
        switch (result) {
            case ISAL_DECOMP_OK:
            case ISAL_END_INPUT:
            case ISAL_OUT_OVERFLOW: break;
            case ISAL_INCORRECT_CHECKSUM: return damaged(s, "checksum mismatch", error);
            case ISAL_INVALID_WRAPPER:
            case ISAL_UNSUPPORTED_METHOD: return damaged(s, "not a valid gzip member", error);
            default: return damaged(s, "invalid deflate data", error);
        }
        if (state.block_state == ISAL_BLOCK_FINISH) {
            s->memberDone = true;
        } else if (produced == 0 && inBefore == state.avail_in) {
            if (s->fileEnded) return damaged(s, "the file ends inside them", error);
            if (!readMore(s, error)) return false;
        }
    }
    return true;
}

void endParallel(DataStream* s) {
    endParallelInflate(s->parallel);
    s->parallel = nullptr;
    unmapInputFile(s->mapped);
}

// The serial inflater from the file's start, past the bytes the parallel one handed out, which
// it inflates again (and so judges again: an error among them is reported as it would have been).
bool continueSerially(DataStream* s, std::string& error) {
    endParallel(s);
    if (!seekInputFile(s->file, 0, error)) return false;
    s->inputStart = s->inputEnd = 0;
    s->fileEnded = false;
    if (!readMore(s, error)) return false;
    isal_inflate_init(s->inflater.get());
    s->inflater->crc_flag = ISAL_GZIP;
    s->memberDone = false;
    unsigned char scratch[16384];
    for (std::uint64_t skipped = 0; skipped < s->taken;) {
        const std::uint64_t left = s->taken - skipped;
        std::size_t got = 0;
        if (!inflateInto(s, scratch, left < sizeof scratch ? static_cast<std::size_t>(left) : sizeof scratch, false,
                         got, error))
            return false;
        if (got == 0) break;
        skipped += got;
    }
    return true;
}

// Bytes from the parallel inflater, then from the serial one if that stopped in doubt.
bool inflateInParallel(DataStream* s, unsigned char* out, std::size_t bytes, std::size_t& got, std::string& error) {
    const bool sure = takeParallelInflated(s->parallel, out, bytes, got);
    s->taken += got;
    if (sure) return true;
    if (!continueSerially(s, error)) return false;
    std::size_t more = 0;
    const bool ok = inflateInto(s, out + got, bytes - got, false, more, error);
    got += more;
    return ok;
}

}  // namespace

bool openDataStream(InputFile& file, DataStream*& stream, std::string& error, int inflaters) {
    stream = nullptr;
    std::unique_ptr<DataStream> s(new (std::nothrow) DataStream);
    if (!s) {
        error = "not enough memory to read " + file.path;
        closeInputFile(file);
        return false;
    }
    s->file = file;
    file = InputFile{};
    // A small file whole (and one byte more, so that its end shows), a large one in steps.
    s->input.resize(s->file.size < kInputChunk ? static_cast<std::size_t>(s->file.size) + 1 : kInputChunk);
    std::size_t got = 0;
    if (!readInputFile(s->file, s->input.data(), s->input.size(), got, error)) {
        closeInputFile(s->file);
        return false;
    }
    s->inputEnd = got;
    s->fileEnded = got < s->input.size();
    s->compressed = got >= 2 && s->input[0] == 0x1f && s->input[1] == 0x8b;
    if (s->compressed) {
        s->inflater.reset(new (std::nothrow) inflate_state);
        if (!s->inflater) {
            error = "not enough memory to read " + s->file.path;
            closeInputFile(s->file);
            return false;
        }
        isal_inflate_init(s->inflater.get());
        s->inflater->crc_flag = ISAL_GZIP;
        if (inflaters == 0) {
            const unsigned cores = std::thread::hardware_concurrency();
            inflaters = s->file.size < kParallelFrom ? 1 : cores > unsigned(kMostInflaters) ? kMostInflaters : int(cores);
        }
        if (inflaters > 1 && mapInputFile(s->file, s->file.size, systemFileMapCalls(), s->mapped)) {
            s->parallel = startParallelInflate(s->mapped, inflaters);
            if (s->parallel == nullptr) unmapInputFile(s->mapped);
        }
    }
    stream = s.release();
    return true;
}

bool dataStreamIsCompressed(const DataStream* stream) { return stream->compressed; }

const InputFile& dataStreamFile(const DataStream* stream) { return stream->file; }

std::uint64_t dataStreamStoredSize(const DataStream* stream) { return stream->file.size; }

std::uint64_t dataStreamPosition(const DataStream* stream) { return stream->position; }

bool readDataStream(DataStream* s, void* buffer, std::size_t bytes, std::size_t& got, std::string& error) {
    auto* out = static_cast<unsigned char*>(buffer);
    got = 0;
    if (s->compressed) {
        const bool ok = s->parallel != nullptr ? inflateInParallel(s, out, bytes, got, error)
                                               : inflateInto(s, out, bytes, false, got, error);
        s->position += got;
        return ok;
    }
    // Stored: what is left of the first read, then straight from the file.
    const std::size_t buffered = s->inputEnd - s->inputStart;
    const std::size_t first = buffered < bytes ? buffered : bytes;
    for (std::size_t i = 0; i < first; ++i) out[i] = s->input[s->inputStart + i];
    s->inputStart += first;
    got = first;
    if (got < bytes && !s->fileEnded) {
        std::size_t more = 0;
        if (!readInputFile(s->file, out + got, bytes - got, more, error)) return false;
        got += more;
    }
    s->position += got;
    return true;
}

bool skipDataStream(DataStream* s, std::uint64_t bytes, std::uint64_t& skipped, std::string& error) {
    skipped = 0;
    if (!s->compressed) {
        const std::uint64_t target = s->position + bytes;
        const std::uint64_t end = target < s->file.size ? target : s->file.size;
        if (end >= s->inputEnd) {
            // Past what the first read holds: seek in the file.
            if (!seekInputFile(s->file, end, error)) return false;
            s->inputStart = s->inputEnd;
        } else {
            s->inputStart = static_cast<std::size_t>(end);
        }
        skipped = end - s->position;
        s->position = end;
        return true;
    }
    unsigned char scratch[16384];
    while (skipped < bytes) {
        const std::uint64_t left = bytes - skipped;
        std::size_t got = 0;
        if (!readDataStream(s, scratch, left < sizeof scratch ? static_cast<std::size_t>(left) : sizeof scratch, got,
                            error))
            return false;
        if (got == 0) break;
        skipped += got;
    }
    return true;
}

bool finishDataStream(DataStream* s, std::string& error) {
    if (!s->compressed) return true;
    unsigned char scratch[16384];
    // In parallel the file holds the one member: the rest of it is inflated to check its trailer.
    while (s->parallel != nullptr) {
        std::size_t got = 0;
        if (!inflateInParallel(s, scratch, sizeof scratch, got, error)) return false;
        if (got < sizeof scratch && s->parallel != nullptr) return true;
    }
    while (!s->memberDone) {
        std::size_t got = 0;
        if (!inflateInto(s, scratch, sizeof scratch, true, got, error)) return false;
    }
    return true;
}

void closeDataStream(DataStream* stream) {
    if (stream == nullptr) return;
    endParallel(stream);
    closeInputFile(stream->file);
    delete stream;
}
