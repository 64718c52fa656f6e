// Pieces of a PNG file's image data deflated with ISA-L's level 1.
#include "command/products/quicklook/png_deflate.h"

#include <isa-l/igzip_lib.h>

#include <memory>
#include <new>

namespace {

// Input handed to the compressor per call: its counts are 32-bit.
constexpr std::size_t kInputStep = std::size_t(1) << 30;

struct Compressor {
    isal_zstream stream;
    std::uint8_t level[ISAL_DEF_LVL1_DEFAULT];
};

}  // namespace

const char kPngStreamHeader[3] = "\x78\x01";

bool deflatePngPiece(const std::uint8_t* bytes, std::size_t size, bool last, std::string& packed) {
    std::unique_ptr<Compressor> compressor(new (std::nothrow) Compressor);
    if (!compressor) return false;
    isal_zstream& s = compressor->stream;
    isal_deflate_init(&s);
    s.level = 1;
    s.level_buf = compressor->level;
    s.level_buf_size = sizeof compressor->level;
    s.gzip_flag = IGZIP_DEFLATE;
    // Room for what level 1 makes of a picture; more when it does not fit.
    packed.assign(size / 4 + 1024, '\0');
    std::size_t done = 0, made = 0;
    do {
        const std::size_t step = size - done < kInputStep ? size - done : kInputStep;
        const bool end = done + step == size;
        s.next_in = const_cast<std::uint8_t*>(bytes) + done;
        s.avail_in = static_cast<std::uint32_t>(step);
        s.end_of_stream = end && last ? 1 : 0;
        s.flush = end && !last ? SYNC_FLUSH : NO_FLUSH;
        do {
            if (made == packed.size()) packed.resize(packed.size() * 2);
            const std::size_t room = packed.size() - made < kInputStep ? packed.size() - made : kInputStep;
            s.next_out = reinterpret_cast<std::uint8_t*>(&packed[made]);
            s.avail_out = static_cast<std::uint32_t>(room);
            if (isal_deflate(&s) != COMP_OK) return false;
            made += room - s.avail_out;
            // A flush is done once the input is taken and the output was not filled.
        } while (s.avail_in > 0 || s.avail_out == 0 || (s.end_of_stream != 0 && s.internal_state.state != ZSTATE_END));
        done += step;
    } while (done < size);
    packed.resize(made);
    return true;
}
