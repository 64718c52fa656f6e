// One gzip member deflated with zlib's default level and strategy (the Win32 build: no ISA-L there).
#include "nifti/gzip_stream.h"

#include <zlib.h>

// Feeds each run to a single deflate stream in steps of at most 1 GiB and passes what comes out to
// output through a 64 KiB stack buffer. Only the last step of the last run finishes the stream,
// which writes the gzip trailer.
bool writeGzipStream(const ByteRun* runs, std::size_t count, GzipOutput output, void* context, std::string& reason) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        reason = "there is not enough memory to compress it";
        return false;
    }
    const ByteRun none{nullptr, 0};
    // One empty run still reaches Z_FINISH below, so no input gives a complete empty member.
    if (count == 0) runs = &none, count = 1;
    unsigned char out[1 << 16];
    bool ok = true;
    for (std::size_t piece = 0; piece < count && ok; ++piece) {
        const auto* bytes = static_cast<const unsigned char*>(runs[piece].data);
        const std::size_t size = runs[piece].size;
        std::size_t done = 0;
        const bool last = piece + 1 == count;
        do {
            const std::size_t chunk = size - done < (1u << 30) ? size - done : (1u << 30);
            stream.next_in = const_cast<Bytef*>(bytes + done);
            stream.avail_in = static_cast<uInt>(chunk);
            done += chunk;
            // done already counts this chunk: a last run of 2.5 GiB goes in as 1, 1 and 0.5 GiB,
            // and only the third gets Z_FINISH.
            const int flush = last && done == size ? Z_FINISH : Z_NO_FLUSH;
            int status = Z_OK;
            // A full buffer may mean that more output is waiting; room left over means this chunk
            // is used up.
            do {
                stream.next_out = out;
                stream.avail_out = sizeof out;
                status = deflate(&stream, flush);
                const std::size_t have = sizeof out - stream.avail_out;
                if (have > 0 && !output(context, out, have)) ok = false;
            } while (ok && stream.avail_out == 0);
            if (ok && flush == Z_FINISH && status != Z_STREAM_END) {
                reason = "it could not be compressed";
                ok = false;
            }
        } while (ok && done < size);
    }
    deflateEnd(&stream);
    return ok;
}
