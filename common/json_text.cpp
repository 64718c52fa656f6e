// JSON fragments for the stand-in host's reports.
#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/utf8_text.h"
#include "common/decimal_text.h"

namespace {

void appendEscape(std::string& out, unsigned value) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

}  // namespace

std::string jsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    // JSON demands escapes only below 0x20; DEL is escaped as well, which keeps it
                    // out of the output as a raw control byte.
                    if (c < 0x20 || c == 0x7F) appendEscape(out, c);
                    else out += char(c);
            }
            ++i;
            continue;
        }
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            appendEscape(out, c);
            // Moves on by one byte only, so that a valid sequence right after a stray byte is
            // still recognized.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

std::string utf8Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes
            // 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string jsonTextOrNull(const char* text) { return text == nullptr ? "null" : jsonText(text); }

std::string jsonInt(std::int64_t value) { return std::to_string(value); }

std::string jsonBool(bool value) { return value ? "true" : "false"; }

std::string jsonFloat(float value) {
    // Must come before shortestDecimal, which gives an empty text for NaN and would leave the JSON
    // without a value.
    if (std::isnan(value)) return "\"NaN\"";
    if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return shortestDecimal(value);
}

std::string jsonFloatBits(float value) {
    std::uint32_t bits = 0;
    // Copies the representation, where a cast would convert the number: 1.0f gives 1065353216, not
    // 1.
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

// The address itself is left out, so the text does not change with where an object happens to lie
// in memory.
std::string jsonPointer(const void* pointer) { return pointer == nullptr ? "null" : "\"ptr\""; }

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The bytes are unsigned, so the shift gives 0 to 15, and each byte takes two digits: 0x0a
        // is "0a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}
