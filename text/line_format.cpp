// Bounded formatting of log and message lines.
#include "text/line_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Prints or copies text into a caller's buffer, cutting it to leave room for the terminator.
void formatLine(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (written < 0) buffer[0] = '\0';
    buffer[size - 1] = '\0';
}

bool copyBounded(char* buffer, std::size_t size, const char* text) {
    if (size == 0) return false;
    std::size_t length = std::strlen(text);
    bool fits = length < size;
    // Copying "abcdef" into 4 bytes gives n = 3: the buffer holds "abc" and the result is false.
    std::size_t n = fits ? length : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return fits;
}
