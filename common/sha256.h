// SHA-256 (FIPS 180-4) of bytes and of a file read through the platform's file seam, for the
// provenance of what a run read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_io.h"

// The compress function a hash runs: the fastest this build and processor have, or the portable
// code alone (which the tests hold the fast one against).
enum class Sha256Kernel { kFastest, kPortable };

struct Sha256 {
    std::uint32_t state[8];
    std::uint64_t length = 0;  // bytes so far
    unsigned char block[64];
    std::size_t filled = 0;
    Sha256Kernel kernel = Sha256Kernel::kFastest;
};

// True when kFastest runs on the processor's SHA extensions.
bool sha256Accelerated();

void sha256Start(Sha256& hash, Sha256Kernel kernel = Sha256Kernel::kFastest);
void sha256Add(Sha256& hash, const void* bytes, std::size_t count);
// The digest as 64 lower-case hexadecimal digits; the state is used up.
std::string sha256Finish(Sha256& hash);

// The digest of the file's bytes, or false with `error` set when it cannot be read whole.
bool sha256OfFile(const std::string& path, std::string& digest, std::string& error,
                  const FileCalls& calls = systemFileCalls());
