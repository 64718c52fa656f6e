// One gzip member deflated with ISA-L's level 1, handed out a mebibyte at a time.
#include "nifti/gzip_stream.h"

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <new>

namespace {

// Compressed bytes gathered before each piece is handed out.
constexpr std::size_t kOutputChunk = std::size_t(1) << 20;
// Input handed to the compressor per call: its counts are 32-bit.
constexpr std::size_t kInputStep = std::size_t(1) << 30;

struct Compressor {
    isal_zstream stream;
    std::uint8_t level[ISAL_DEF_LVL1_DEFAULT];
    std::uint8_t out[kOutputChunk];
};

// Deflates `size` bytes and hands out what comes of them; `last` ends the member with them.
bool feed(Compressor& c, const std::uint8_t* data, std::size_t size, bool last, GzipOutput output, void* context,
          std::string& reason) {
    isal_zstream& s = c.stream;
    std::size_t done = 0;
    do {
        const std::size_t step = size - done < kInputStep ? size - done : kInputStep;
        s.next_in = const_cast<std::uint8_t*>(data) + done;
        s.avail_in = static_cast<std::uint32_t>(step);
        s.end_of_stream = last && done + step == size ? 1 : 0;
        do {
            s.next_out = c.out;
            s.avail_out = static_cast<std::uint32_t>(kOutputChunk);
            if (isal_deflate(&s) != COMP_OK) {
                reason = "it could not be compressed";
                return false;
            }
            const std::size_t made = kOutputChunk - s.avail_out;
            if (made > 0 && !output(context, c.out, made)) return false;
        } while (s.avail_in > 0 || (s.end_of_stream != 0 && s.internal_state.state != ZSTATE_END));
        done += step;
    } while (done < size);
    return true;
}

}  // namespace

bool writeGzipStream(const ByteRun* runs, std::size_t count, GzipOutput output, void* context, std::string& reason) {
    std::unique_ptr<Compressor> compressor(new (std::nothrow) Compressor);
    if (!compressor) {
        reason = "there is not enough memory to compress it";
        return false;
    }
    isal_zstream& s = compressor->stream;
    isal_deflate_init(&s);
    s.level = 1;
    s.level_buf = compressor->level;
    s.level_buf_size = sizeof compressor->level;
    s.gzip_flag = IGZIP_GZIP;
    s.flush = NO_FLUSH;
    if (count == 0) return feed(*compressor, nullptr, 0, true, output, context, reason);
    for (std::size_t i = 0; i < count; ++i)
        if (!feed(*compressor, static_cast<const std::uint8_t*>(runs[i].data), runs[i].size, i + 1 == count, output,
                  context, reason))
            return false;
    return true;
}
