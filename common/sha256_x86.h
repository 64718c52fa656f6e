// SHA-256's compress function on the x86 SHA extensions, and whether this processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the processor runs the SHA extensions with SSSE3 and SSE4.1 (asked of cpuid once).
bool sha256X86Present();

// Compresses `count` 64-byte blocks into the state; only where sha256X86Present().
void sha256X86Compress(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);
