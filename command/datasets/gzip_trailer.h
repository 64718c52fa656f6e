// A gzip file's trailer (the CRC-32 and size of its data), read from its last eight bytes without
// inflating anything: what a run folder records of a compressed input, at no cost.
#pragma once

#include <cstdint>
#include <string>

struct GzipTrailer {
    std::uint32_t crc32 = 0;  // of the uncompressed data
    std::uint32_t size = 0;   // the uncompressed size modulo 2^32
};

// The trailer of the gzip file at `path`; false when it is shorter than a gzip header and trailer
// or does not start like one.
bool readGzipTrailer(const std::string& path, GzipTrailer& trailer);
