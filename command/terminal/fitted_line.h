// A line fitted to the terminal's width, so that it never wraps (a wrapped line upsets the count of
// lines that are rewritten in place).
#pragma once

#include <cstddef>
#include <string>

// `line` when it has at most `width` bytes; else its end, after the command's name and "..." as far
// as they fit, cut at a UTF-8 character's start. Any width, 0 included, gives at most `width` bytes.
std::string fittedLine(const std::string& line, std::size_t width);
