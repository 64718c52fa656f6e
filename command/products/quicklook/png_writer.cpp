// The PNG encoder: signature, IHDR, one IDAT of the filtered rows deflated in bands, IEND.
#include "command/products/quicklook/png_writer.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "command/products/quicklook/picture_bands.h"
#include "command/products/quicklook/png_deflate.h"
#include "command/products/quicklook/png_filters.h"

namespace {

// Rows filtered and deflated together: the bands are the same on any number of workers, and so are
// the file's bytes.
constexpr int kBandRows = 64;

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t crcOf(std::uint32_t crc, const void* bytes, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

void putChunk(std::string& out, const char type[5], const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    out.append(type, 4);
    out += data;
    putBigEndian(out, crcOf(crcOf(0, type, 4), data.data(), data.size()));
}

// One band's rows filtered, then deflated, with the checksums of both.
struct PackedBand {
    std::vector<std::uint8_t> filtered;  // until deflated
    std::size_t filteredSize = 0;
    std::string packed;
    std::uint32_t adler = 1;  // of the filtered rows
    std::uint32_t crc = 0;    // of the packed bytes
    bool ok = false;
};

void filterBand(int width, int height, const std::uint8_t* rgb, int band, PackedBand& out) {
    const RowBand rows = rowBand(height, kBandRows, band);
    try {
        // Made by the worker that fills it: its pages are then faulted in on many cores at once.
        out.filtered.resize((static_cast<std::size_t>(width) * 3 + 1) * static_cast<std::size_t>(rows.end - rows.begin));
        filterPngRowRange(width, rows.begin, rows.end, rgb, out.filtered.data());
        out.ok = true;
    } catch (const std::bad_alloc&) {
        out.ok = false;
    }
    out.adler = static_cast<std::uint32_t>(adler32(1, out.filtered.data(), static_cast<uInt>(out.filtered.size())));
}

void packBand(bool last, PackedBand& out) {
    try {
        out.ok = out.ok && deflatePngPiece(out.filtered.data(), out.filtered.size(), last, out.packed);
    } catch (const std::bad_alloc&) {
        out.ok = false;
    }
    out.crc = crcOf(0, out.packed.data(), out.packed.size());
    // Let go by the worker: the caller would otherwise return the large blocks to the system one
    // after another.
    out.filteredSize = out.filtered.size();
    std::vector<std::uint8_t>().swap(out.filtered);
    try {
        out.packed.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

std::string encodeRgbPng(int width, int height, const std::vector<std::uint8_t>& rgb, WorkerSet* workers) {
    const std::size_t length = static_cast<std::size_t>(width) * 3;
    if (width <= 0 || height <= 0 || rgb.size() != length * static_cast<std::size_t>(height)) return {};
    // A band's filtered bytes must be counted in 32 bits by the checksums.
    if ((length + 1) * kBandRows > static_cast<uInt>(-1) / 2) return {};
    const int bands = bandCount(height, kBandRows);
    std::vector<PackedBand> packed(static_cast<std::size_t>(bands));
    auto pack = [&](int band) {
        filterBand(width, height, rgb.data(), band, packed[std::size_t(band)]);
        packBand(band + 1 == bands, packed[std::size_t(band)]);
    };
    sharePieces(workers, bands, pack);

    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    std::size_t data = 2 + 4;  // the zlib stream's header and Adler-32
    for (const PackedBand& band : packed) {
        if (!band.ok) return {};
        data += band.packed.size();
    }
    if (data > 0x7FFFFFFFu) return {};
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(8 + 25 + 12 + data + 12);
    putChunk(png, "IHDR", header);
    // The IDAT chunk written from the bands, its checksums put together from theirs.
    putBigEndian(png, static_cast<std::uint32_t>(data));
    png.append("IDAT", 4);
    png.append(kPngStreamHeader, 2);
    std::uint32_t crc = crcOf(crcOf(0, "IDAT", 4), kPngStreamHeader, 2);
    uLong adler = 1;
    for (const PackedBand& band : packed) {
        png += band.packed;
        crc = static_cast<std::uint32_t>(crc32_combine(crc, band.crc, static_cast<z_off_t>(band.packed.size())));
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredSize));
    }
    std::string trailer;
    putBigEndian(trailer, static_cast<std::uint32_t>(adler));
    png += trailer;
    putBigEndian(png, crcOf(crc, trailer.data(), trailer.size()));
    putChunk(png, "IEND", "");
    return png;
}
