// JSON texts read into a plain tree and written back.
#include "common/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/json_text.h"

namespace {

// Parses JSON by recursive descent and writes the tree back. parseJson starts `value` at depth 0;
// it chooses by the first character and calls itself for each element or member. The methods share
// the cursor `at`, which on success stands just after what was read. On failure the message is
// kept in `error` and false passes up through the callers. `text` is only a view, so the caller's
// text must outlive the reader.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    std::string error;

    bool fail(const std::string& what) {
        // The first message stays, and its offset is the cursor at the moment of the call, so a
        // caller must place the cursor before it fails.
        if (error.empty()) error = what + " at byte " + std::to_string(at);
        return false;
    }
    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    bool literal(std::string_view word) {
        // Compares only the word's own length: "nullx" passes here, and the x is refused by
        // whoever reads on. Near the end of the text substr gives a shorter piece, which does not
        // match.
        if (text.substr(at, word.size()) != word) return fail("an unknown word");
        at += word.size();
        return true;
    }
    bool value(JsonValue& out, int depth);
    bool string(std::string& out);
    bool number(JsonValue& out);
    bool hex4(std::uint32_t& code);
};

// Expects a code point up to 0x10FFFF that is not a surrogate, which `string` has ruled out. The
// lead byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool Reader::hex4(std::uint32_t& code) {
    // The cursor never stands beyond the end, so the subtraction cannot wrap. Checking all four
    // digits here lets the loop go without a bounds check.
    if (text.size() - at < 4) return fail("a short \\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text[at++];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return fail("a \\u escape that is not hexadecimal");
        code = code * 16 + std::uint32_t(digit);
    }
    return true;
}

bool Reader::string(std::string& out) {
    // Callers come here only with the cursor on a quote, so it is skipped without a look.
    ++at;  // the opening quote
    out.clear();
    while (at < text.size()) {
        // Unsigned, because where char is signed a byte such as 0xC3 would be negative and count
        // as a control character below.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            ++at;
            return true;
        }
        if (c < 0x20) return fail("a control character in a string");
        if (c != '\\') {
            out += char(c);
            ++at;
            continue;
        }
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        if (++at >= text.size()) break;
        const char e = text[at++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code;
                if (!hex4(code)) return false;
                // A code point above 0xFFFF is written as two escapes, a high surrogate and then a
                // low one; either half alone stands for no character and is refused.
                if (code >= 0xD800 && code < 0xDC00) {
                    std::uint32_t low;
                    if (text.substr(at, 2) != "\\u") return fail("a lone surrogate");
                    at += 2;
                    if (!hex4(low)) return false;
                    if (low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate");
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    return fail("a lone surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            // Steps back so that the reported offset is that of the escape's letter.
            default: --at; return fail("an unknown escape");
        }
    }
    return fail("an unterminated string");
}

// Walks the JSON grammar first and converts afterwards, because std::from_chars alone would also
// take forms that JSON forbids, such as "inf" or "1.".
bool Reader::number(JsonValue& out) {
    const std::size_t start = at;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at > from;
    };
    if (at < text.size() && text[at] == '-') ++at;
    // A leading zero ends the whole part: in "01" the number is 0, and the 1 is left for the
    // caller to refuse.
    if (at < text.size() && text[at] == '0') ++at;
    else if (!digits()) return fail("a malformed number");
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return fail("a malformed number");
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return fail("a malformed number");
    }
    out.kind = JsonValue::Kind::number;
    // The text is kept beside the double so that writing back loses nothing: 1.50 stays 1.50, and
    // long integers keep all their digits.
    out.text = std::string(text.substr(start, at - start));
    // Beyond the range of a double: an infinity or a zero of the text's sign, as it means.
    if (std::from_chars(out.text.data(), out.text.data() + out.text.size(), out.number).ec ==
        std::errc::result_out_of_range) {
        // std::from_chars leaves the number unset here, so the exponent's sign decides: 1e999
        // becomes infinity and -1e-999 becomes -0.0. A digit or sign is sure to follow the e, as
        // the grammar was checked above.
        const std::size_t e = out.text.find_first_of("eE");
        const double sign = out.text[0] == '-' ? -1.0 : 1.0;
        out.number = e != std::string::npos && out.text[e + 1] == '-' ? sign * 0.0 : sign * HUGE_VAL;
    }
    return true;
}

bool Reader::value(JsonValue& out, int depth) {
    skipSpace();
    if (at >= text.size()) return fail("a missing value");
    // Clears whatever the caller's value held before. The default kind is null, which is why the
    // null case below sets nothing.
    out = JsonValue();
    const char c = text[at];
    if (c == '{' || c == '[') {
        // The outermost value has depth 0, so 64 nested containers are read and the 65th is
        // refused. This bounds the recursion, and with it the stack a hostile or broken text can
        // use.
        if (depth >= kJsonDepthLimit) return fail("nesting deeper than " + std::to_string(kJsonDepthLimit));
        const bool object = c == '{';
        out.kind = object ? JsonValue::Kind::object : JsonValue::Kind::array;
        ++at;
        skipSpace();
        // An empty container is settled here because the loop demands an element on each turn;
        // that also refuses a trailing comma, as in [1,].
        if (at < text.size() && text[at] == (object ? '}' : ']')) {
            ++at;
            return true;
        }
        while (true) {
            skipSpace();
            if (object) {
                if (at >= text.size() || text[at] != '"') return fail("a member without a quoted name");
                std::string key;
                if (!string(key)) return false;
                skipSpace();
                if (at >= text.size() || text[at] != ':') return fail("a member without a colon");
                ++at;
                // Each name is added just before its value, so keys[i] belongs to items[i];
                // `member` and jsonValueText rely on this pairing.
                out.keys.push_back(std::move(key));
            }
            out.items.emplace_back();
            // The recursive call grows only the new element's own vectors, not out.items, so the
            // reference to the last element stays valid.
            if (!value(out.items.back(), depth + 1)) return false;
            skipSpace();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == (object ? '}' : ']')) {
                ++at;
                return true;
            }
            return fail(object ? "an object not closed" : "an array not closed");
        }
    }
    if (c == '"') {
        out.kind = JsonValue::Kind::string;
        return string(out.text);
    }
    if (c == 't' || c == 'f') {
        out.kind = JsonValue::Kind::boolean;
        out.boolean = c == 't';
        return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    // Without this line [1,] would be called a malformed number, since whatever is left falls
    // through to `number`.
    if (c == ',' || c == ']' || c == '}') return fail("a missing value");
    return number(out);
}

}  // namespace

const JsonValue* JsonValue::member(std::string_view key) const {
    if (kind != Kind::object) return nullptr;
    // Searches from the back so that the last of several equal names wins. Testing before the
    // decrement ends the loop at zero without wrapping, also for an empty object.
    for (std::size_t i = keys.size(); i-- > 0;)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

bool parseJson(std::string_view text, JsonValue& out, std::string& error) {
    Reader reader;
    reader.text = text;
    bool ok = reader.value(out, 0);
    if (ok) {
        reader.skipSpace();
        // One text holds one value: "1 2" is read up to the space and then refused at the 2.
        if (reader.at != text.size()) ok = reader.fail("more after the value");
    }
    if (!ok) error = reader.error;
    return ok;
}

std::string jsonValueText(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::null: return "null";
        case JsonValue::Kind::boolean: return value.boolean ? "true" : "false";
        // Only the text is written, not the double, so a number built in code needs its `text`
        // filled in too.
        case JsonValue::Kind::number: return value.text;
        case JsonValue::Kind::string: return jsonText(value.text);
        case JsonValue::Kind::array:
        case JsonValue::Kind::object: break;
    }
    const bool object = value.kind == JsonValue::Kind::object;
    std::string out(1, object ? '{' : '[');
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        // Names are escaped like any string, and `keys` must be as long as `items`.
        if (object) out += jsonText(value.keys[i]) + ":";
        out += jsonValueText(value.items[i]);
    }
    return out + (object ? '}' : ']');
}
