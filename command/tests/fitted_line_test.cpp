// Tests of lines fitted to the terminal's width: every width from 0 up, ASCII and UTF-8 names.
#include "command/terminal/fitted_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "command/terminal/command_name.h"

namespace {

// The byte length of the UTF-8 character that starts with `lead`, 0 for a continuation byte.
std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// True when `text` is whole UTF-8 characters (no cut one at either end).
bool wholeCharacters(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(static_cast<unsigned char>(text[at]));
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if (characterLength(static_cast<unsigned char>(text[at + k])) != 0) return false;
        at += length;
    }
    return true;
}

// The longest end of `line` that has at most `room` bytes and starts at a character's first byte,
// found by walking the characters from the front.
std::string longestEnd(const std::string& line, std::size_t room) {
    for (std::size_t at = 0; at < line.size(); at += characterLength(static_cast<unsigned char>(line[at])))
        if (line.size() - at <= room) return line.substr(at);
    return std::string();
}

class FittedLineTest : public ::testing::Test {
protected:
    void SetUp() override { setCommandName("qualmira run"); }
};

const char* const kLines[] = {
    "qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%",
    "qualmira run: über_müde.nii: running the plug-in",  // two-byte characters
    "qualmira run: 東京の走査.nii: writing the outputs",   // three-byte characters
    "qualmira run: run😀1.nii: loading 7%",               // a four-byte character
    "qualmira run: ümlaut_lauf.nii: ü",                  // ends in a character of two bytes
    "qualmira run: 東京",                                 // ends in characters of three bytes
    "",
};

TEST_F(FittedLineTest, EveryWidthFromZeroGivesAtMostThatManyBytesOfWholeCharacters) {
    const std::string lead = "qualmira run: ...";
    for (const char* given : kLines) {
        const std::string line = given;
        for (std::size_t width = 0; width <= 30; ++width) {
            SCOPED_TRACE(line + " at width " + std::to_string(width));
            const std::string fitted = fittedLine(line, width);
            EXPECT_LE(fitted.size(), width);
            EXPECT_TRUE(wholeCharacters(fitted)) << fitted;
            if (line.size() <= width) {
                EXPECT_EQ(fitted, line);
            } else if (width > lead.size()) {
                EXPECT_EQ(fitted, lead + longestEnd(line, width - lead.size()));
            } else if (width > 3) {
                EXPECT_EQ(fitted, "..." + longestEnd(line, width - 3));
            } else {
                EXPECT_EQ(fitted, longestEnd(line, width));
            }
        }
    }
}

TEST_F(FittedLineTest, ALongLineKeepsItsEndAfterTheCommandsNameAsFarAsItFits) {
    const struct {
        const char* line;
        std::size_t width;
        const char* expected;
    } cases[] = {
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 80,
         "qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 55,
         "qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 54,
         "qualmira run: ...01_task-rest_bold.nii.gz: loading 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 30, "qualmira run: ...: loading 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 18, "qualmira run: ...%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 17, "...z: loading 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 9, "...ng 45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 4, "...%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 3, "45%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 1, "%"},
        {"qualmira run: sub-01_task-rest_bold.nii.gz: loading 45%", 0, ""},
        // "ü" is two bytes: a room of one byte for it is left empty, not half filled.
        {"qualmira run: ümlaut_lauf.nii: ü", 5, "...ü"},
        {"qualmira run: ümlaut_lauf.nii: ü", 4, "..."},
        {"qualmira run: ümlaut_lauf.nii: ü", 1, ""},
        {"qualmira run: ümlaut_lauf.nii: ü", 2, "ü"},
        // "京" is three bytes.
        {"qualmira run: 東京", 20, "qualmira run: 東京"},
        {"qualmira run: 東京", 19, "qualmira run: ..."},
        {"qualmira run: 東京", 8, "...京"},
        {"qualmira run: 東京", 5, "..."},
        {"qualmira run: 東京", 2, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fittedLine(c.line, c.width), c.expected) << c.line << " at " << c.width;
}

TEST(FittedLine, TheLeadNamesTheCommandThatRuns) {
    setCommandName("qualmira bids");
    EXPECT_EQ(fittedLine("qualmira bids: sub-01: loading 45%", 25), "qualmira bids: ...ing 45%");
    setCommandName("qualmira run");
}

}  // namespace
