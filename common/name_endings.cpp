// Name endings.
#include "common/name_endings.h"

namespace {

// Decides whether a text ends in a given ending by comparing only its tail, after a length check
// that keeps the unsigned start offset from wrapping; an empty ending matches any text.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool endsWithNoCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    const std::size_t start = text.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (lower(text[start + i]) != lower(ending[i])) return false;
    return true;
}
