// Bounded formatting of log and message lines: a line that does not fit is cut, never overflowed.
#pragma once

#include <cstddef>

// printf-style into buffer[size] (size > 0); the result is always terminated. Only %s, %i, %d,
// %c and %% may be used: they read the same in every locale. Floats go through number_text.h.
void formatLine(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Copies text into buffer[size], cut to fit and terminated; returns false when it was cut.
bool copyBounded(char* buffer, std::size_t size, const char* text);
