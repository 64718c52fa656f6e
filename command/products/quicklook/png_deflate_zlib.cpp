// Pieces of a PNG file's image data deflated with zlib's fastest level.
#include "command/products/quicklook/png_deflate.h"

#include <zlib.h>

const char kPngStreamHeader[3] = "\x78\x01";

bool deflatePngPiece(const std::uint8_t* bytes, std::size_t size, bool last, std::string& packed) {
    if (size > static_cast<uInt>(-1) / 2) return false;
    // Room for the worst case (stored blocks) and the flush's empty block, taken before the stream.
    packed.assign(compressBound(static_cast<uLong>(size)) + 16, '\0');
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    s.next_in = const_cast<Bytef*>(bytes);
    s.avail_in = static_cast<uInt>(size);
    s.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    s.avail_out = static_cast<uInt>(packed.size());
    const int done = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = (last ? done == Z_STREAM_END : done == Z_OK) && s.avail_in == 0;
    packed.resize(packed.size() - s.avail_out);
    deflateEnd(&s);
    return ok;
}
