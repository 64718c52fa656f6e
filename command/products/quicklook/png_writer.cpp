// The PNG encoder: signature, IHDR, one IDAT of the filtered rows deflated, IEND.
#include "command/products/quicklook/png_writer.h"

#include <zlib.h>

#include "command/products/quicklook/png_deflate.h"
#include "command/products/quicklook/png_filters.h"

namespace {

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putChunk(std::string& out, const char type[5], const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string encodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t length = static_cast<std::size_t>(width) * 3;
    if (width <= 0 || height <= 0 || rgb.size() != length * static_cast<std::size_t>(height)) return {};
    std::vector<std::uint8_t> filtered((length + 1) * static_cast<std::size_t>(height));
    filterPngRows(width, height, rgb.data(), filtered.data());
    std::string packed;
    if (!deflatePngData(filtered.data(), filtered.size(), packed)) return {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}
