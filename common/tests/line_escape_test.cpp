// Tests of texts carried on one line: escaped by hand-written expectations, and given back unchanged.
#include "common/line_escape.h"

#include <gtest/gtest.h>

namespace {

// Runs each text through escapedLine and its line back through unescapedLine, so one table proves
// both directions and that no line break is left in the result.
struct EscapeCase {
    std::string text;
    std::string line;
};

class LineEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LineEscapeTest, EscapesToOneLineAndGivesTheTextBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(escapedLine(c.text), c.line);
    EXPECT_EQ(escapedLine(c.text).find_first_of("\n\r"), std::string::npos);
    EXPECT_EQ(unescapedLine(c.line), c.text);
}

// Backslashes are doubled so that a literal backslash and n cannot be read back as a line break.
// The explicit length of 8 keeps the nul byte inside the string.
INSTANTIATE_TEST_SUITE_P(Texts, LineEscapeTest,
                         ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain", "plain"},
                                           EscapeCase{"a\nb", "a\\nb"}, EscapeCase{"a\r\nb", "a\\r\\nb"},
                                           EscapeCase{"C:\\runs\\new", "C:\\\\runs\\\\new"},
                                           EscapeCase{"\\n as text", "\\\\n as text"},
                                           EscapeCase{std::string("nul\0byte", 8), std::string("nul\0byte", 8)}));

// With no character after it the backslash forms no escape, so it is kept.
TEST(LineEscapeTest, ALoneBackslashAtTheEndStays) { EXPECT_EQ(unescapedLine("end\\"), "end\\"); }

}  // namespace
