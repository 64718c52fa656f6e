// Text from outside made safe for an HTML page.
#include "command/products/pages/html_text.h"

#include <charconv>
#include <cmath>

#include "common/utf8_text.h"
#include "common/decimal_text.h"

namespace {

// Converts text, relative paths and numbers into forms that fit an HTML page. The three functions
// are independent and keep no state; this constant, U+FFFD in UTF-8, stands in for what htmlText
// cannot show.
const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string htmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        // Length 0 marks a byte that starts no valid sequence. Only that byte is replaced and the
        // scan resumes at the next, so valid text after it is kept.
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n': out += c; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += kReplacement;
                else out += c;
        }
    }
    return out;
}

std::string htmlPath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The unsigned copy matters for bytes from 0x80 up: a negative char would give a negative
        // index into kHex. A space (0x20) becomes %20. The percent sign is encoded too, so
        // encoding a path twice changes it: %20 turns into %2520.
        const char c = path[i];
        const unsigned char b = static_cast<unsigned char>(c);
        // A leading slash would leave the folder (or, doubled, name a host).
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~' || (b == '/' && i > 0);
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string htmlNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return shortestDecimal(value);
}
