// Tests of the settings file's warnings: each file with the lines the user reads and the setting the
// plug-in's own reader gives, so that every warning says what really happens.
#include "command/inputs/settings_lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/inputs/settings_in_force.h"

namespace {

// Looks the key up among the rows of settings, so a case can name any setting by its key and
// compare it as text. An unlisted key comes back as "(missing)" and fails the comparison visibly.
std::string valueOf(const QualitySettings& s, const std::string& key) {
    for (const auto& row : settingsRows(s))
        if (row.first == key) return row.second;
    return "(missing)";
}

// One file with both sides of the promise: what the user is told about it, and what the reader
// makes of it. A case whose warning misdescribes the reader cannot be written without one of the
// two expectations failing.
struct LintCase {
    // Becomes part of the test's name through the function at the end of the list, so it must be
    // unique and made of letters, digits and underscores only.
    const char* name;
    // A std::string and not a pointer, because the UTF-16 cases contain zero bytes. They are built
    // with an explicit length, 34 and 36 bytes, since a string made from the literal alone would
    // end at the first zero.
    std::string bytes;
    // The complete list in its order, so one warning too many fails as surely as a missing one. An
    // empty list states that the file must pass without remark.
    std::vector<std::string> warnings;
    const char* key;    // a setting the file is about
    // Shows whether a line took effect. For "MAX_DEVIATON = 2.5" it is 4, the default, which
    // confirms the warning that the misspelled line sets nothing.
    const char* value;  // as the plug-in reads it
};

// The framework finds this by the argument's type and prints the case's name in place of its
// contents, which would otherwise put raw bytes and long warnings into the output.
void PrintTo(const LintCase& c, std::ostream* os) { *os << c.name; }

class WarnsAboutTheSettingsFile : public ::testing::TestWithParam<LintCase> {};

TEST_P(WarnsAboutTheSettingsFile, WithTheLinesTheUserReadsAndTheSettingThePluginTakes) {
    const LintCase& c = GetParam();
    // Compares the text word for word, so a change to the wording of a warning has to be made here
    // as well.
    EXPECT_EQ(settingsFileWarnings(c.bytes), c.warnings);
    // Gives the same bytes to the reader that decides the settings; true says that the file
    // exists. If the reader's rules change, this fails even where the warnings stay as they were.
    EXPECT_EQ(valueOf(settingsInForce(true, c.bytes), c.key), c.value);
}

// A std::string, so that + can join it to the literals in the cases below; two plain literals
// cannot be added.
const std::string kBom = "\xEF\xBB\xBF";

// Many cases turn on the current number, which outlives its line. In "MAX_DEVIATION = 5" followed
// by "SPIKE_DEFINITION = none", the second line has no digit and takes the 5. Even a line that
// sets nothing leaves its number behind: after "; MAX_DEVIATION = 2" an empty SPIKE_DEFINITION
// becomes 2. With no number before it, the setting keeps its default 3. Switches look only for a Y
// anywhere in the rest of the line, so "No // maybe later" turns one on and "1" turns it off. In
// the UTF-16 text the 2 is written \x32, because a digit right after \0 would join that escape.
INSTANTIATE_TEST_SUITE_P(
    Files, WarnsAboutTheSettingsFile,
    ::testing::Values(
        LintCase{"a_plain_file", "// thresholds\nMAX_DEVIATION = 2.5\r\nCREATE_TSNR_MAP = yes\n", {}, "MAX_DEVIATION",
                 "2.5"},
        LintCase{"a_comment_after_a_number", "MAX_DEVIATION = 5 // was 4\n", {}, "MAX_DEVIATION", "5"},
        LintCase{"an_unknown_key_near_a_known_one",
                 "MAX_DEVIATON = 2.5\n",
                 {"line 1: MAX_DEVIATON is not a key the plug-in knows (the nearest is MAX_DEVIATION), so the line "
                  "sets nothing; its number 2.5 still becomes the current number"},
                 "MAX_DEVIATION", "4"},
        LintCase{"the_key_spelled_csv",
                 "WRITE_TEMPORAL_OUTLIERS_TO_CSVFILE = no\n",
                 {"line 1: WRITE_TEMPORAL_OUTLIERS_TO_CSVFILE is not a key the plug-in knows (the nearest is "
                  "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE), so the line sets nothing"},
                 "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", "Yes"},
        LintCase{"an_unknown_key_far_from_all",
                 "COLOUR = red\n",
                 {"line 1: COLOUR is not a key the plug-in knows, so the line sets nothing"},
                 "MAX_DEVIATION", "4"},
        LintCase{"a_tab_inside_a_key",
                 "MAX_DEVIATION\t= 2.5\n",
                 {"line 1: MAX_DEVIATION<tab> is not a key the plug-in knows: a tab inside a key is part of it (the "
                  "nearest is MAX_DEVIATION), so the line sets nothing; its number 2.5 still becomes the current "
                  "number"},
                 "MAX_DEVIATION", "4"},
        LintCase{"another_character_inside_a_key",
                 "MAX-DEVIATION = 2\n",
                 {"line 1: MAX-DEVIATION is not a key the plug-in knows: '-' inside a key is part of it (the nearest "
                  "is MAX_DEVIATION), so the line sets nothing; its number 2 still becomes the current number"},
                 "MAX_DEVIATION", "4"},
        LintCase{"a_number_taken_from_an_earlier_line",
                 "MAX_DEVIATION = 5\nSPIKE_DEFINITION = none\n",
                 {"line 2: SPIKE_DEFINITION holds no digit or point: by the plug-in's rules it takes the current "
                  "number, 5 from line 1"},
                 "SPIKE_DEFINITION", "5"},
        LintCase{"a_number_from_a_line_that_sets_nothing",
                 "; MAX_DEVIATION = 2\nSPIKE_DEFINITION = \n",
                 {"line 1: it starts with ';', which marks no comment (only // at the very start of a line does): "
                  "the plug-in reads it as a setting line and it sets nothing; its number 2 still becomes the "
                  "current number",
                  "line 2: SPIKE_DEFINITION holds no digit or point: by the plug-in's rules it takes the current "
                  "number, 2 from line 1"},
                 "SPIKE_DEFINITION", "2"},
        LintCase{"no_number_before_any",
                 "SPIKE_DEFINITION = none\n",
                 {"line 1: SPIKE_DEFINITION holds no digit or point, and no line before it held one: "
                  "SPIKE_DEFINITION keeps the value it had"},
                 "SPIKE_DEFINITION", "3"},
        LintCase{"a_minus_sign", "MAX_DEVIATION = -3\n",
                 {"line 1: the plug-in drops the minus sign: MAX_DEVIATION becomes 3"}, "MAX_DEVIATION", "3"},
        LintCase{"a_comma_decimal", "max_deviation: 3,5\n",
                 {"line 1: 3,5 is read up to the comma (the decimal mark is a point): MAX_DEVIATION becomes 3"},
                 "MAX_DEVIATION", "3"},
        LintCase{"a_hash_line",
                 "# MAX_DEVIATION = 2\n",
                 {"line 1: it starts with '#', which marks no comment (only // at the very start of a line does): "
                  "the plug-in reads it as a setting line and it sets nothing; its number 2 still becomes the "
                  "current number"},
                 "MAX_DEVIATION", "4"},
        LintCase{"an_indented_comment",
                 "  // CREATE_TSNR_MAP = no\n",
                 {"line 1: its // does not stand at the very start of the line (only // at the very start of a line "
                  "does): the plug-in reads it as a setting line and it sets nothing"},
                 "CREATE_TSNR_MAP", "Yes"},
        LintCase{"a_y_in_a_trailing_comment",
                 "CREATE_TSNR_MAP = No // maybe later\n",
                 {"line 1: CREATE_TSNR_MAP is on: the plug-in takes the whole rest of the line as its value, and "
                  "\"maybe\" after '//' holds a Y"},
                 "CREATE_TSNR_MAP", "Yes"},
        LintCase{"a_y_after_a_semicolon",
                 "CREATE_OUTLIER_MAP = off ; not yet\n",
                 {"line 1: CREATE_OUTLIER_MAP is on: the plug-in takes the whole rest of the line as its value, and "
                  "\"yet\" after ';' holds a Y"},
                 "CREATE_OUTLIER_MAP", "Yes"},
        LintCase{"a_switch_written_as_one",
                 "CREATE_LAGGED_AUTOCORR_MAP = 1\n",
                 {"line 1: CREATE_LAGGED_AUTOCORR_MAP is off: only a Y in the value turns a switch on (write Yes)"},
                 "CREATE_LAGGED_AUTOCORR_MAP", "No"},
        LintCase{"a_number_inside_a_comment",
                 "MAX_DEVIATION = // was 4\n",
                 {"line 1: its number stands after '//', which marks no comment: the plug-in reads the rest of the "
                  "line as the value, so MAX_DEVIATION becomes 4"},
                 "MAX_DEVIATION", "4"},
        LintCase{"a_key_given_twice",
                 "MAX_DEVIATION = 5\nMAX_DEVIATION = 6\n",
                 {"line 2: MAX_DEVIATION is given again (first on line 1): the last line decides"},
                 "MAX_DEVIATION", "6"},
        LintCase{"no_separator",
                 "CREATE_TSNR_MAP YES\n",
                 {"line 1: it has no '=' or ':', so it sets nothing"},
                 "CREATE_TSNR_MAP", "Yes"},
        LintCase{"no_key", "= 2\n",
                 {"line 1: no key stands before the '=', so it sets nothing; its number 2 still becomes the current "
                  "number"},
                 "MAX_DEVIATION", "4"},
        LintCase{"short_and_blank_lines_say_nothing", "ab\n\n   \n\t\t\t\n", {}, "MAX_DEVIATION", "4"},
        LintCase{"a_utf8_mark_before_a_key",
                 kBom + "MAX_DEVIATION = 2.5\nSPIKE_DEFINITION = 2\n",
                 {"it begins with a UTF-8 byte-order mark, which the plug-in reads as part of line 1, so its "
                  "MAX_DEVIATION sets nothing; save it as plain text without the mark"},
                 "MAX_DEVIATION", "4"},
        LintCase{"a_utf8_mark_before_a_comment",
                 kBom + "// settings\nMAX_DEVIATION = 2.5\n",
                 {"it begins with a UTF-8 byte-order mark, which the plug-in reads as part of line 1, so that line is "
                  "no comment; save it as plain text without the mark"},
                 "MAX_DEVIATION", "2.5"},
        LintCase{"utf16_with_its_mark",
                 std::string("\xFF\xFEM\0A\0X\0_\0D\0E\0V\0I\0A\0T\0I\0O\0N\0=\0\x32\0\n\0", 34),
                 {"it is UTF-16 text (it begins with a UTF-16 byte-order mark): the plug-in reads single-byte text, "
                  "so no line of it sets anything; save it as plain text (ASCII)"},
                 "MAX_DEVIATION", "4"},
        LintCase{"utf16_without_a_mark",
                 std::string("C\0R\0E\0A\0T\0E\0_\0T\0S\0N\0R\0_\0M\0A\0P\0=\0N\0O\0", 36),
                 {"it is UTF-16 text: the plug-in reads single-byte text, so no line of it sets anything; save it as "
                  "plain text (ASCII)"},
                 "CREATE_TSNR_MAP", "Yes"},
        LintCase{"carriage_returns_alone",
                 "CREATE_TSNR_MAP = No\rMAX_DEVIATION = 2.5\rSPIKE_DEFINITION = 1\r",
                 {"its lines end in a carriage return alone: the plug-in ends lines at line feeds only and reads the "
                  "whole file as one line; save it with LF or CR LF line ends"},
                 "MAX_DEVIATION", "4"},
        LintCase{"one_carriage_return_inside_a_line",
                 "MAX_DEVIATION = 2\rSPIKE_DEFINITION = 1\nCREATE_TSNR_MAP = no\n",
                 {"line 1: it holds a carriage return that does not end it (the plug-in ends lines at line feeds): "
                  "what follows is read as part of line 1"},
                 "SPIKE_DEFINITION", "3"},
        LintCase{"a_last_line_without_line_end_and_a_lone_last_return", "MAX_DEVIATION = 2\r", {}, "MAX_DEVIATION",
                 "2"}),
    [](const ::testing::TestParamInfo<LintCase>& info) { return std::string(info.param.name); });

// A file with the same mistake on every line must not flood the terminal. The test is written in
// terms of kSettingsWarningsShown, so it holds whatever that limit is.
TEST(SettingsFileWarnings, AreListedUpToALimitAndThenCounted) {
    std::string bytes;
    // Each line earns exactly one warning: its key is too far from the known ones for a nearest to
    // be offered, and its value has no digit that could become the current number. That makes the
    // number of warnings equal to the number of lines, three above the limit.
    for (std::size_t i = 0; i < kSettingsWarningsShown + 3; ++i) bytes += "UNKNOWN_KEY_A = x\n";
    const auto warnings = settingsFileWarnings(bytes);
    // The warnings up to the limit plus one closing line. Fatal, so that front() and back() are
    // not called on an empty list.
    ASSERT_EQ(warnings.size(), kSettingsWarningsShown + 1);
    EXPECT_EQ(warnings.front(), "line 1: UNKNOWN_KEY_A is not a key the plug-in knows, so the line sets nothing");
    // Counts only the warnings not listed, three here, and not the total. Together with the size
    // checked above, this shows that none is dropped without being counted.
    EXPECT_EQ(warnings.back(), "and 3 more warnings like these");
}

}  // namespace
