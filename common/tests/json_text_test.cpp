// Tests of the JSON fragments: escaping of 8-bit texts and exact floats.
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the JSON writers against literal expected output: quoted texts, absent texts and floats.
// The table pairs raw bytes with the exact fragment, quotes included, and the single tests cover
// conversion to UTF-8, null pointers and numbers.
struct TextCase {
    const char* text;
    const char* json;
};

class JsonTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonTextTest, EscapesAsJson) { EXPECT_EQ(jsonText(GetParam().text), GetParam().json); }

// Bytes that do not form valid UTF-8 are each escaped as the Latin-1 character of the same value,
// so the output stays valid whatever comes in. 0x7f is escaped as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextTest,
    ::testing::Values(TextCase{"plain", "\"plain\""}, TextCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                      TextCase{"\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\\u007f\""},
                      TextCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // UTF-8 passes through
                      TextCase{"caf\xe9", "\"caf\\u00e9\""},                   // a Latin-1 byte
                      TextCase{"\xc0\xaf", "\"\\u00c0\\u00af\""},              // overlong form
                      TextCase{"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},   // a surrogate
                      TextCase{"\xe2\x82", "\"\\u00e2\\u0082\""}));            // cut sequence

TEST(JsonTextTest, Utf8TextReadsLoneBytesAsLatin1) {
    EXPECT_EQ(utf8Text("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(utf8Text("caf\xc3\xa9"), "caf\xc3\xa9");
}

// A null pointer and an empty text must stay distinguishable in the output.
TEST(JsonTextTest, NullTextIsNull) {
    EXPECT_EQ(jsonTextOrNull(nullptr), "null");
    EXPECT_EQ(jsonTextOrNull(""), "\"\"");
}

TEST(JsonTextTest, FloatsAreShortestAndExact) {
    EXPECT_EQ(jsonFloat(0.3f), "0.3");
    EXPECT_EQ(jsonFloat(40.0f), "40");
    EXPECT_EQ(jsonFloat(-0.5f), "-0.5");
    // JSON has no number for NaN or the infinities, so they are written as quoted strings.
    EXPECT_EQ(jsonFloat(std::numeric_limits<float>::quiet_NaN()), "\"NaN\"");
    EXPECT_EQ(jsonFloat(-std::numeric_limits<float>::infinity()), "\"-Infinity\"");
    EXPECT_EQ(jsonFloatBits(1.0f), "1065353216");  // 0x3F800000
}

}  // namespace
