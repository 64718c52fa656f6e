// Texts held in fixed fields of host records, which the host need not have terminated.
#pragma once

#include <cstddef>
#include <cstring>

// Length of the text in a field of `capacity` bytes: up to its NUL, or the whole field.
inline std::size_t recordTextLength(const char* text, std::size_t capacity) {
    const void* end = std::memchr(text, '\0', capacity);
    return end != nullptr ? std::size_t(static_cast<const char*>(end) - text) : capacity;
}
