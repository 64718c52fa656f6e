// Deflating bytes into one gzip member, handed out piece by piece: natively with ISA-L's fastest
// level (about a tenth of zlib's time for a map, at the same size within a percent), on Windows
// with zlib's default level (as gzopen's "wb": no name, no time).
#pragma once

#include <cstddef>
#include <string>

struct ByteRun {
    const void* data;
    std::size_t size;
};

// Takes each piece of the member as it is made; false stops the deflating.
using GzipOutput = bool (*)(void* context, const unsigned char* bytes, std::size_t size);

// Deflates the runs, one after the other, into one gzip member handed to output(context, ...), so
// that what is compressed never needs a second copy in memory. False when `output` refused a
// piece (`reason` then stays empty) or the compressor failed (`reason` says why).
bool writeGzipStream(const ByteRun* runs, std::size_t count, GzipOutput output, void* context, std::string& reason);
