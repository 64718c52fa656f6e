// The PNG encoder: signature, IHDR, one IDAT of the filtered rows deflated by zlib, IEND.
#include "command/products/quicklook/png_writer.h"

#include <zlib.h>

#include <cstdlib>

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

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filter `type` of a row (3 bytes a pixel) given the row above (zeros for the first), and the sum of
// the filtered bytes' magnitudes (as signed bytes), by which the row's filter is chosen.
long filterRow(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::uint8_t* out) {
    long sum = 0;
    auto put = [&](std::size_t i, int predicted) {
        const std::uint8_t v = static_cast<std::uint8_t>(row[i] - predicted);
        out[i] = v;
        sum += v < 128 ? v : 256 - v;
    };
    switch (type) {
        case 0:
            for (std::size_t i = 0; i < length; ++i) put(i, 0);
            break;
        case 1:
            for (std::size_t i = 0; i < length; ++i) put(i, i >= 3 ? row[i - 3] : 0);
            break;
        case 2:
            for (std::size_t i = 0; i < length; ++i) put(i, above[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < length; ++i) put(i, ((i >= 3 ? row[i - 3] : 0) + above[i]) / 2);
            break;
        default:
            for (std::size_t i = 0; i < length; ++i)
                put(i, i >= 3 ? paeth(row[i - 3], above[i], above[i - 3]) : paeth(0, above[i], 0));
            break;
    }
    return sum;
}

}  // namespace

std::string encodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t length = static_cast<std::size_t>(width) * 3;
    if (width <= 0 || height <= 0 || rgb.size() != length * static_cast<std::size_t>(height)) return {};
    std::string raw;
    raw.reserve((length + 1) * height);
    std::vector<std::uint8_t> zeros(length, 0), best(length), trial(length);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &rgb[length * y];
        const std::uint8_t* above = y == 0 ? zeros.data() : &rgb[length * (y - 1)];
        long bestSum = -1;
        int bestType = 0;
        for (int type = 0; type < 5; ++type) {
            const long sum = filterRow(type, row, above, length, trial.data());
            if (bestSum < 0 || sum < bestSum) bestSum = sum, bestType = type, best.swap(trial);
        }
        raw += static_cast<char>(bestType);
        raw.append(reinterpret_cast<const char*>(best.data()), length);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);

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
