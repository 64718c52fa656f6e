// The gzip trailer.
#include "command/datasets/gzip_trailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readGzipTrailer(const std::string& path, GzipTrailer& trailer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    unsigned char head[2], tail[8];
    // The smallest gzip file: a 10-byte header, an empty deflate block and the 8-byte trailer.
    const bool ok = ::fstat(fd, &info) == 0 && info.st_size >= 20 && ::pread(fd, head, 2, 0) == 2 &&
                    head[0] == 0x1f && head[1] == 0x8b && ::pread(fd, tail, 8, info.st_size - 8) == 8;
    ::close(fd);
    if (!ok) return false;
    auto little = [&tail](int at) {
        return std::uint32_t(tail[at]) | std::uint32_t(tail[at + 1]) << 8 | std::uint32_t(tail[at + 2]) << 16 |
               std::uint32_t(tail[at + 3]) << 24;
    };
    trailer.crc32 = little(0);
    trailer.size = little(4);
    return true;
}
