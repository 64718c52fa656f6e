// JSON fragments for the stand-in host's reports.
#include "standin/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t code = 0;
    // Bytes below 0xC2 never start a multi-byte sequence: they are ASCII, continuation bytes or
    // leads of overlong forms. Leads above 0xF4 would pass 0x10FFFF. `minimum` is the smallest
    // code point that needs the chosen length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // Rejects what the byte pattern alone lets through: E0 80 80 decodes to 0, below 0x800; ED A0
    // 80 to the surrogate 0xD800; F4 90 80 80 to 0x110000.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void appendEscape(std::string& out, unsigned value) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

}  // namespace

// Returns the text with its surrounding quotes. The result is valid UTF-8 whatever bytes come in,
// because valid sequences are copied whole and stray bytes are escaped.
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
                    if (c < 0x20 || c == 0x7F) appendEscape(out, c);
                    else out += char(c);
            }
            ++i;
            continue;
        }
        std::size_t length = utf8Length(text, i);
        if (length == 0) {
            appendEscape(out, c);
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
        // utf8Length returns 0 for ASCII, which would send it down the Latin-1 branch, so ASCII is
        // given its length here.
        std::size_t length = c < 0x80 ? 1 : utf8Length(text, i);
        if (length == 0) {
            // Encodes a byte from 0x80 to 0xFF as the code point of the same value, in two bytes:
            // E9 becomes C3 A9.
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
    // JSON has no number for NaN or the infinities, so they are written as quoted strings, which
    // readers of these fields must expect.
    if (std::isnan(value)) return "\"NaN\"";
    if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same float, and
    // it ignores the locale, so the decimal point is a dot even in a session run under another
    // locale. It adds no terminator, hence the end pointer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Tells apart values that compare equal: 0.0 gives 0 and -0.0 gives 2147483648.
std::string jsonFloatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

// Records only whether the pointer was null, so the text does not depend on where things lie in
// memory.
std::string jsonPointer(const void* pointer) { return pointer == nullptr ? "null" : "\"ptr\""; }

// Two digits per byte, high half first and in memory order: 0A FF gives 0aff.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}
