// Tests of the JSON reader: every kind of value read and written back, the errors it names, and its
// limits.
#include "common/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Parses JSON texts with parseJson and checks the resulting tree, its compact rewriting by
// jsonValueText, or the error and its byte position. Two tables carry the accepted and the refused
// texts; the single tests look at number values, member lookup and the nesting limit. Byte
// positions count from 0.
struct RoundTrip {
    const char* text;
    const char* written;  // compact, members in order, numbers as written
};

class JsonValueTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JsonValueTest, ReadsAndWritesBack) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJson(GetParam().text, value, error)) << error;
    EXPECT_EQ(jsonValueText(value), GetParam().written);
}

// Whitespace between tokens goes, but numbers keep their spelling, as in 2.0, and both members
// named b stay. Escapes are decoded and only the needed ones written again: the escaped slash
// comes back plain, and the surrogate pair becomes one four-byte UTF-8 character.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonValueTest,
    ::testing::Values(RoundTrip{"null", "null"}, RoundTrip{" true ", "true"}, RoundTrip{"false", "false"},
                      RoundTrip{"-0.25e+3", "-0.25e+3"}, RoundTrip{"0", "0"},
                      RoundTrip{"\"a\\\"b\\\\c\\/\\n\"", "\"a\\\"b\\\\c/\\n\""},
                      RoundTrip{"\"\\u00e9\\ud83d\\ude00\"", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
                      RoundTrip{"[ 1 , [ ] , { } ]", "[1,[],{}]"},
                      RoundTrip{"{\"b\": 1, \"a\": [true, null], \"b\": \"x\"}", "{\"b\":1,\"a\":[true,null],\"b\":\"x\"}"},
                      RoundTrip{"\t\r\n{\"RepetitionTime\": 2.0}\n", "{\"RepetitionTime\":2.0}"}));

struct Refusal {
    const char* text;
    const char* error;
};

class JsonRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(JsonRefusalTest, NamesWhatAndWhere) {
    JsonValue value;
    std::string error;
    EXPECT_FALSE(parseJson(GetParam().text, value, error));
    EXPECT_EQ(error, GetParam().error);
}

// The position is where reading could not go on. In 01 the 0 is already a complete number, so the
// 1 at byte 1 is surplus. An unknown word is placed at its start, and a lone surrogate just after
// its six-character escape: quote at 0, escape at 1 to 6, hence byte 7.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonRefusalTest,
    ::testing::Values(Refusal{"", "a missing value at byte 0"}, Refusal{"{\"a\" 1}", "a member without a colon at byte 5"},
                      Refusal{"{a: 1}", "a member without a quoted name at byte 1"},
                      Refusal{"[1, 2", "an array not closed at byte 5"}, Refusal{"[1,]", "a missing value at byte 3"},
                      Refusal{"01", "more after the value at byte 1"}, Refusal{"1.", "a malformed number at byte 2"},
                      Refusal{"-", "a malformed number at byte 1"}, Refusal{"nul", "an unknown word at byte 0"},
                      Refusal{"\"a\x01\"", "a control character in a string at byte 2"},
                      Refusal{"\"\\x\"", "an unknown escape at byte 2"},
                      Refusal{"\"\\ud800x\"", "a lone surrogate at byte 7"},
                      Refusal{"\"\\udc00\"", "a lone surrogate at byte 7"},
                      Refusal{"\"abc", "an unterminated string at byte 4"}, Refusal{"{} {}", "more after the value at byte 3"}));

TEST(JsonValueTest, NumbersCarryTheirValueAndOutOfRangeOnesTheirLimit) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJson("[2.5, -1e400, 1e-400, 123456789012345678]", value, error)) << error;
    EXPECT_EQ(value.items[0].number, 2.5);
    // Numbers beyond a double's range are not errors: too large gives the signed infinity, too
    // small gives 0.
    EXPECT_EQ(value.items[1].number, -HUGE_VAL);
    EXPECT_EQ(value.items[2].number, 0.0);
    // Above 2^53 a double cannot hold every integer, so this one is rounded to 123456789012345680.
    // The literal on the right rounds the same way, and only the text keeps all the digits.
    EXPECT_EQ(value.items[3].number, 123456789012345678.0);
    EXPECT_EQ(value.items[3].text, "123456789012345678");
}

TEST(JsonValueTest, AMemberIsFoundByNameTheLastOfTwo) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJson("{\"a\": 1, \"b\": 2, \"a\": 3}", value, error)) << error;
    ASSERT_NE(value.member("a"), nullptr);
    // Both values remain in the tree; the lookup answers with the later one.
    EXPECT_EQ(value.member("a")->number, 3.0);
    EXPECT_EQ(value.member("c"), nullptr);
    // The first item is the number 1, and asking it for a member gives null instead of failing.
    EXPECT_EQ(value.items[0].member("a"), nullptr);  // not an object
}

TEST(JsonValueTest, NestingIsFollowedUpToItsLimitOnly) {
    JsonValue value;
    std::string error;
    // As many arrays inside each other as are allowed, the innermost empty.
    const std::string deepest = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
    EXPECT_TRUE(parseJson(deepest, value, error)) << error;
    const std::string deeper = "[" + deepest + "]";
    EXPECT_FALSE(parseJson(deeper, value, error));
    // The 64 permitted brackets take bytes 0 to 63, so the 65th, at byte 64, is the one refused.
    EXPECT_EQ(error, "nesting deeper than 64 at byte 64");
}

}  // namespace
