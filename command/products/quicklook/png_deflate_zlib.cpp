// A PNG file's image data deflated into one zlib stream with zlib's default level.
#include "command/products/quicklook/png_deflate.h"

#include <zlib.h>

bool deflatePngData(const std::uint8_t* bytes, std::size_t size, std::string& packed) {
    if (size > static_cast<uLong>(-1)) return false;
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    packed.assign(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, bytes, static_cast<uLong>(size),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packedSize);
    return true;
}
