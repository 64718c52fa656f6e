// Test helper: reads an 8-bit RGB PNG file back (every filter type, one or more IDAT chunks) with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct PngRgb {
    int r, g, b;
};

// The constructor does all the reading. Check ok() before using at(), because the pixels are
// filled in only when decoding reaches them.
class PngPicture {
public:
    explicit PngPicture(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that cannot be opened leaves the string empty, which decode refuses for being
        // shorter than the signature.
        ok_ = decode(bytes);
    }
    bool ok() const { return ok_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Coordinates count from the top left and must lie within width() and height().
    PngRgb at(int x, int y) const {
        const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        return {p[0], p[1], p[2]};
    }

private:
    // Reads four bytes, highest first: 00 00 01 2C gives 300. The cast to an unsigned byte comes
    // first so that bytes from 0x80 up do not sign-extend.
    static std::uint32_t big(const std::string& s, std::size_t at) {
        return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
    }
    // Walks the chunks, each a 4-byte length, a 4-byte type, the body and a 4-byte CRC, hence the
    // 12 added to the length. Success comes only through IEND; running out of chunks is a failure.
    bool decode(const std::string& s) {
        if (s.size() < 8 || s.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return false;
        std::string packed;
        for (std::size_t at = 8; at + 12 <= s.size();) {
            const std::uint32_t length = big(s, at);
            const std::string type = s.substr(at + 4, 4);
            if (at + 12 + length > s.size()) return false;
            // The CRC covers the type and the body but not the length, so this slice starts at the
            // type.
            const std::string body = s.substr(at + 4, 4 + length);
            if (crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())) !=
                big(s, at + 8 + length))
                return false;
            if (type == "IHDR") {
                width_ = static_cast<int>(big(s, at + 8));
                height_ = static_cast<int>(big(s, at + 12));
                // Requires 8 bits per channel, colour type RGB, and no interlacing, the one layout
                // that unfilter handles.
                if (s.compare(at + 16, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0) return false;
            } else if (type == "IDAT") {
                // The IDAT bodies form one zlib stream that may be cut anywhere, so they are
                // joined before inflating.
                packed += s.substr(at + 8, length);
            } else if (type == "IEND") {
                return unfilter(packed);
            }
            at += 12 + length;
        }
        return false;
    }
    bool unfilter(const std::string& packed) {
        const std::size_t row = static_cast<std::size_t>(width_) * 3;
        // Each row is stored as a filter type byte followed by its filtered bytes.
        std::vector<std::uint8_t> raw((row + 1) * height_);
        uLongf size = static_cast<uLongf>(raw.size());
        if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK || size != raw.size())
            return false;
        rgb_.assign(row * height_, 0);
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t type = raw[(row + 1) * y];
            const std::uint8_t* in = &raw[(row + 1) * y + 1];
            std::uint8_t* out = &rgb_[row * y];
            const std::uint8_t* up = y > 0 ? &rgb_[row * (y - 1)] : nullptr;
            for (std::size_t i = 0; i < row; ++i) {
                // The same colour's byte to the left, above, and above left; outside the picture
                // they count as 0.
                const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
                int add = 0;
                if (type == 1) add = a;
                else if (type == 2) add = b;
                else if (type == 3) add = (a + b) / 2;
                else if (type == 4) {
                    // Paeth picks the neighbour nearest to a + b - c, ties going to a, then b.
                    // With a 10, b 20, c 15, p is 15 and c wins.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                } else if (type != 0) return false;
                // The sum wraps at 256, as the filters require: 250 plus 10 gives 4.
                out[i] = static_cast<std::uint8_t>(in[i] + add);
            }
        }
        return true;
    }
    bool ok_ = false;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgb_;
};
