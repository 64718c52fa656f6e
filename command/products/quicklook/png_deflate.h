// The zlib stream of a PNG file's image data, deflated in pieces with zlib's fastest level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The stream's two header bytes, naming the level the pieces are deflated at.
extern const char kPngStreamHeader[3];

// `packed` becomes the raw deflate data of one piece of the image data, ending on a byte boundary
// so that the next piece's data may follow it; the last piece ends the deflate data. Each piece is
// deflated on its own (it refers to nothing before it), and the same bytes always give the same
// data. False when they cannot be compressed.
bool deflatePngPiece(const std::uint8_t* bytes, std::size_t size, bool last, std::string& packed);
