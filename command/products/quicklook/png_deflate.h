// The zlib stream of a PNG file's image data: natively deflated with ISA-L's level 1 (fast, a few
// per cent larger), elsewhere with zlib's default level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `packed` becomes the zlib stream (header, deflate data, Adler-32) of the bytes; false when they
// cannot be compressed.
bool deflatePngData(const std::uint8_t* bytes, std::size_t size, std::string& packed);
