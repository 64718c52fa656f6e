// Tests of name endings: exact, and without the letters' case.
#include "common/name_endings.h"

#include <gtest/gtest.h>

namespace {

struct EndingCase {
    const char* text;
    const char* ending;
    bool exact;
    bool noCase;
};

class NameEndingsTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(NameEndingsTest, TellsWhetherTheNameEndsSo) {
    const EndingCase& c = GetParam();
    EXPECT_EQ(endsWith(c.text, c.ending), c.exact);
    EXPECT_EQ(endsWithNoCase(c.text, c.ending), c.noCase);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameEndingsTest,
                         ::testing::Values(EndingCase{"run_bold.nii.gz", ".nii.gz", true, true},
                                           EndingCase{"RUN.NII.GZ", ".nii.gz", false, true},
                                           EndingCase{"run.Nii", ".nii", false, true},
                                           EndingCase{"nii", ".nii", false, false},  // shorter than the ending
                                           EndingCase{"run.nii", "", true, true},
                                           EndingCase{"", "", true, true},
                                           EndingCase{"run.ni_", ".nii", false, false},
                                           // Only ASCII letters fold: a Latin-1 capital is another byte.
                                           EndingCase{"a\xc9", "\xe9", false, false}));

}  // namespace
