// JSON texts read into a plain tree and written back: the command's own records and the sidecars
// and dataset descriptions it finds beside its inputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;               // a string's value (UTF-8), or a number as it was written
    std::vector<JsonValue> items;   // an array's elements, or an object's member values
    std::vector<std::string> keys;  // an object's member names, in order, beside `items`

    // The member of that name (the last one, when a name is given twice), or null.
    const JsonValue* member(std::string_view key) const;
};

// Nesting deeper than this is refused rather than followed.
constexpr int kJsonDepthLimit = 64;

// Reads one JSON text (RFC 8259; surrounding white space allowed). False, with `error` naming
// what and where (the byte offset), for anything else; `out` is then unspecified.
bool parseJson(std::string_view text, JsonValue& out, std::string& error);

// The value as compact JSON: members in their order, numbers as they were written.
std::string jsonValueText(const JsonValue& value);
