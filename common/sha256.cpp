// SHA-256 (FIPS 180-4) of bytes and of a file: the portable compress function, or the accelerated one
// where the processor has it.
#include "common/sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/sha256_rounds.h"

#if QUALMIRA_SHA256_X86
#include "common/sha256_x86.h"
#endif

namespace {

// Hashes bytes step by step: sha256Start sets the initial state, sha256Add compresses whole
// 64-byte blocks and keeps the rest in the hash's own buffer, and sha256Finish pads the message
// and prints the state. The calls must come in that order, and a finished hash needs sha256Start
// before it can be used again. compressBlocks chooses the kernel from the hash's setting and what
// the processor has. sha256OfFile runs the same three calls over a file read piece by piece.
inline std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compressPortable(std::uint32_t state[8], const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    // Each further word depends on those 16, 15, 7 and 2 places back, so the schedule must be
    // filled in ascending order.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
                  h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + kSha256Rounds[i] + w[i];
        const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The values move along from h down to a, each copied before it is overwritten; t1 and t2
        // come first because they need the old ones.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

bool acceleratedPresent() {
#if QUALMIRA_SHA256_X86
    // A function-local static, so the processor is asked on the first call only.
    static const bool present = sha256X86Present();
    return present;
#else
    return false;
#endif
}

// Whole blocks straight from the caller's bytes, through the kernel the hash was started with.
void compressBlocks(const Sha256& hash, std::uint32_t state[8], const unsigned char* blocks, std::size_t count) {
#if QUALMIRA_SHA256_X86
    if (hash.kernel == Sha256Kernel::kFastest && acceleratedPresent()) {
        sha256X86Compress(state, blocks, count);
        return;
    }
#else
    (void)hash;
#endif
    for (std::size_t i = 0; i < count; ++i) compressPortable(state, blocks + 64 * i);
}

}  // namespace

bool sha256Accelerated() { return acceleratedPresent(); }

void sha256Start(Sha256& hash, Sha256Kernel kernel) {
    static const std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(hash.state, initial, sizeof initial);
    hash.length = 0;
    hash.filled = 0;
    hash.kernel = kernel;
}

void sha256Add(Sha256& hash, const void* bytes, std::size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    hash.length += count;
    while (count > 0) {
        // With nothing buffered, whole blocks are compressed where they lie: 200 bytes give 3
        // blocks here, and the last 8 go to the buffer below.
        if (hash.filled == 0 && count >= 64) {
            const std::size_t blocks = count / 64;
            compressBlocks(hash, hash.state, p, blocks);
            p += 64 * blocks;
            count -= 64 * blocks;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(64 - hash.filled, count);
        std::memcpy(hash.block + hash.filled, p, take);
        hash.filled += take;
        p += take;
        count -= take;
        if (hash.filled == 64) {
            compressBlocks(hash, hash.state, hash.block, 1);
            hash.filled = 0;
        }
    }
}

std::string sha256Finish(Sha256& hash) {
    // Taken before the padding, because sha256Add counts the padding bytes into the length too.
    const std::uint64_t bits = hash.length * 8;
    const unsigned char one = 0x80, zero = 0;
    // Padding must stop at 56 bytes to leave 8 for the length. If 56 are already buffered, the
    // 0x80 byte makes 57, zeros complete that block, and 56 more open another.
    sha256Add(hash, &one, 1);
    while (hash.filled != 56) sha256Add(hash, &zero, 1);
    unsigned char tail[8];
    // The length goes in with its highest byte first.
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    sha256Add(hash, tail, 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : hash.state)
        for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 0xF];
    return out;
}

bool sha256OfFile(const std::string& path, std::string& digest, std::string& error, const FileCalls& calls) {
    OpenedFile file;
    // Cleared so that an error number left by an earlier call is not given as the reason.
    errno = 0;
    if (!openFile(file, calls, path.c_str(), FileOpening::kReading)) {
        error = "cannot read " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    Sha256 hash;
    sha256Start(hash);
    std::vector<char> buffer(std::size_t(1) << 20);
    bool ok = true;
    while (true) {
        std::size_t got = 0;
        const FileResult result = calls.read(file.handle, buffer.data(), buffer.size(), got);
        if (result == FileResult::kInterrupted) continue;
        if (result == FileResult::kFailed) {
            ok = false;
            break;
        }
        if (got == 0) break;
        sha256Add(hash, buffer.data(), got);
    }
    // Kept before closeFile, which may change errno.
    const int number = ok ? 0 : errno;
    closeFile(file);
    if (!ok) {
        error = "cannot read " + path + (number != 0 ? std::string(": ") + std::strerror(number) : std::string());
        return false;
    }
    digest = sha256Finish(hash);
    return true;
}
