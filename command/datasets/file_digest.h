// Digests of what a run was made from: SHA-256 of a file, and a gzip file's trailer (its CRC-32
// and size), which is read from the last eight bytes without inflating anything.
#pragma once

#include <cstdint>
#include <string>

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);
// The SHA-256 of the file at `path`, read in pieces; false with `error` set when it cannot be read.
bool fileSha256(const std::string& path, std::string& hex, std::string& error);

struct GzipTrailer {
    std::uint32_t crc32 = 0;  // of the uncompressed data
    std::uint32_t size = 0;   // the uncompressed size modulo 2^32
};

// The trailer of the gzip file at `path`; false when it is shorter than a gzip header and trailer
// or does not start like one.
bool readGzipTrailer(const std::string& path, GzipTrailer& trailer);
