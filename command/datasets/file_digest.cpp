// SHA-256 and the gzip trailer.
#include "command/datasets/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The round constants of SHA-256, used in order, one for each of the 64 steps in compress().
constexpr std::uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must lie from 1 to 31, as a shift by 32 bits is undefined for this type. The calls here use
// constants from 2 to 25.
std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Takes bytes in pieces of whatever size through add() and gives the digest through hex(). Between
// calls block_ holds the filled_ bytes, fewer than 64, that do not make a full block yet. Call
// hex() once, at the end: it adds the padding to the same state, so a later add() or hex() would
// not describe the data.
class Sha256 {
public:
    void add(const unsigned char* data, std::size_t size) {
        length_ += std::uint64_t(size);
        while (size > 0) {
            // Takes what still fits in the block. With 60 bytes waiting and 10 coming, 4 complete
            // the block, which is compressed, and 6 start the next.
            const std::size_t take = size < 64 - filled_ ? size : 64 - filled_;
            std::memcpy(block_ + filled_, data, take);
            filled_ += take;
            data += take;
            size -= take;
            if (filled_ == 64) {
                compress();
                filled_ = 0;
            }
        }
    }

    std::string hex() {
        // Taken before the padding, because add() counts the padding bytes into length_ as well.
        const std::uint64_t bits = length_ * 8;
        const unsigned char one = 0x80, zero = 0;
        // The padding is one 0x80 byte, then zeros up to byte 56, which leaves room for the 8-byte
        // length. After 3 bytes that means 52 zeros. After 60 bytes the 0x80 and 3 zeros fill the
        // block, and 56 more zeros go into a new one.
        add(&one, 1);
        while (filled_ != 56) add(&zero, 1);
        unsigned char tail[8];
        // The length goes in with its highest byte first, as SHA-256 asks. These 8 bytes complete
        // the block, so the last compress() runs within the add() that follows.
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        add(tail, 8);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (std::uint32_t word : state_)
            for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 15];
        return out;
    }

private:
    void compress() {
        std::uint32_t w[64];
        // Words are put together with the highest byte first, byte by byte, so the result does not
        // depend on the machine's own byte order.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(block_[4 * i]) << 24 | std::uint32_t(block_[4 * i + 1]) << 16 |
                   std::uint32_t(block_[4 * i + 2]) << 8 | std::uint32_t(block_[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Built from words 2, 7, 15 and 16 places back, so the loop has to go upwards from 16.
            // The sums wrap modulo 2^32, as the algorithm needs; unsigned arithmetic guarantees
            // it.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        // The rounds work on a copy, since the old state is still needed for the sum at the end.
        std::memcpy(v, state_, sizeof v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + kRounds[i] + w[i];
            const std::uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + majority;
            // Moves from the top down so that each slot takes its neighbour's old value. Both sums
            // are computed before the move. Afterwards v[4] holds the old v[3], to which t1 is
            // added, and v[0] is replaced.
            for (int j = 7; j > 0; --j) v[j] = v[j - 1];
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) state_[i] += v[i];
    }

    std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64] = {};
    std::size_t filled_ = 0;
    // Bytes taken so far, turned into bits in hex().
    std::uint64_t length_ = 0;
};

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    Sha256 digest;
    digest.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest.hex();
}

bool fileSha256(const std::string& path, std::string& hex, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    Sha256 digest;
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data makes read() fail with EINTR; nothing was
        // consumed, so the read is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The text is made before close(), which may change errno.
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        digest.add(buffer, std::size_t(got));
    }
    ::close(fd);
    // Set only after the end of the file was reached, so a failed read leaves the caller's `hex`
    // as it was.
    hex = digest.hex();
    return true;
}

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
    // The gzip format stores both numbers with the lowest byte first: the bytes 78 56 34 12 read
    // as 0x12345678. Joining them by shifts gives the same value on a machine of either byte
    // order.
    auto little = [&tail](int at) {
        return std::uint32_t(tail[at]) | std::uint32_t(tail[at + 1]) << 8 | std::uint32_t(tail[at + 2]) << 16 |
               std::uint32_t(tail[at + 3]) << 24;
    };
    // Written only after the checks above passed, so a false return leaves `trailer` unchanged.
    trailer.crc32 = little(0);
    trailer.size = little(4);
    return true;
}
