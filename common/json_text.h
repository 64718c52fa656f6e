// JSON fragments for the stand-in host's reports: escaped texts and exact numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>


// A JSON string. Valid UTF-8 passes through; any other byte is written as \u00XX (read as Latin-1).
std::string jsonText(std::string_view text);
// The text as UTF-8 by the same rule: valid UTF-8 as it is, any other byte read as Latin-1.
std::string utf8Text(std::string_view text);
// A JSON string of a NUL-terminated text, or null for a null pointer.
std::string jsonTextOrNull(const char* text);
std::string jsonInt(std::int64_t value);
std::string jsonBool(bool value);
// The shortest decimal that reads back as the same float; "NaN", "Infinity" and "-Infinity" as
// strings, since JSON has no such numbers.
std::string jsonFloat(float value);
// The float's IEEE-754 bit pattern as an unsigned integer.
std::string jsonFloatBits(float value);
// "ptr" for a non-null pointer, null for a null one.
std::string jsonPointer(const void* pointer);
// Lower-case hex of the bytes.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);
