// Lines fitted to the terminal's width.
#include "command/terminal/fitted_line.h"

#include "command/terminal/command_name.h"

namespace {

// The last `count` bytes of `text` at most, starting at a character's first byte.
std::string tail(const std::string& text, std::size_t count) {
    std::size_t start = text.size() - count;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

}  // namespace

std::string fittedLine(const std::string& line, std::size_t width) {
    if (line.size() <= width) return line;
    const std::string dots = "...";
    const std::string lead = std::string(commandName()) + ": " + dots;
    if (width > lead.size()) return lead + tail(line, width - lead.size());
    if (width > dots.size()) return dots + tail(line, width - dots.size());
    return tail(line, width);
}
