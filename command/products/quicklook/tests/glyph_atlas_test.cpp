// Tests of the built-in font: every character the picture's texts use, accented letters of file
// names and Greek have their own glyph in every face; anything else gets the visible box.
#include "command/products/quicklook/glyph_atlas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CharCase {
    // GoogleTest puts this into the test's name through the lambda at the end of the suite, so
    // names must be unique and use letters, digits or underscores.
    const char* name;
    std::uint32_t codepoint;
};

class AtlasCharacter : public ::testing::TestWithParam<CharCase> {};

TEST_P(AtlasCharacter, HasAGlyphOfItsOwnInEveryFace) {
    const std::uint32_t c = GetParam().codepoint;
    // Without this check an atlas with no faces would pass, because the loop below would never
    // run.
    ASSERT_GT(kAtlasFaceCount, 0);
    for (int i = 0; i < kAtlasFaceCount; ++i) {
        const AtlasFace& face = kAtlasFaces[i];
        const AtlasGlyph& g = atlasGlyph(face, c);
        // The fallback box carries code point 0, as the box test below expects, so getting the
        // asked code point back proves that the character was found and not replaced.
        EXPECT_EQ(c, g.codepoint) << "size " << face.size << (face.bold ? " bold" : "");
        EXPECT_GT(g.advance, 0);
        // A space moves the pen on but has nothing to draw, so it is excused from the ink check.
        if (c != ' ') {
            int inked = 0;
            for (int k = 0; k < g.width * g.height; ++k) inked += kAtlasAlpha[g.offset + k] > 128;
            EXPECT_GT(inked, 0) << "size " << face.size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PictureTexts, AtlasCharacter,
    ::testing::Values(CharCase{"Space", 0x20}, CharCase{"DigitZero", 0x30}, CharCase{"LetterA", 0x41},
                      CharCase{"Tilde", 0x7E}, CharCase{"Times", 0xD7}, CharCase{"Minus", 0x2212},
                      CharCase{"RightArrow", 0x2192}, CharCase{"AtLeast", 0x2265}, CharCase{"Ellipsis", 0x2026},
                      CharCase{"EAcute", 0xE9}, CharCase{"UUmlaut", 0xFC}, CharCase{"SharpS", 0xDF},
                      CharCase{"CCaron", 0x10D}, CharCase{"Mu", 0x3BC}, CharCase{"PlusMinus", 0xB1},
                      CharCase{"EnDash", 0x2013}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST(GlyphAtlas, ACharacterTheFontLacksGetsAVisibleBox) {
    const AtlasFace& face = atlasFace(12, false);
    // A Chinese character, standing for whatever the font does not cover. Its glyph reports code
    // point 0 but must still have an advance and an area, so that a missing character leaves a
    // mark in the text.
    const AtlasGlyph& g = atlasGlyph(face, 0x4E00);
    EXPECT_EQ(0u, g.codepoint);
    EXPECT_GT(g.advance, 0);
    EXPECT_GT(g.width * g.height, 0);
}

struct FaceCase {
    double asked;
    bool bold;
    int size;
};

class AtlasFaceChoice : public ::testing::TestWithParam<FaceCase> {};

// The cases also fix both ends of the range: 14 falls back to 13, 30 stops at 20, and 6, smaller
// than the faces on offer, gets 11.
TEST_P(AtlasFaceChoice, IsTheSizeAskedOrTheNearestSmallerOne) {
    const FaceCase& c = GetParam();
    const AtlasFace& face = atlasFace(c.asked, c.bold);
    EXPECT_EQ(c.size, face.size);
    EXPECT_EQ(c.bold, face.bold);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtlasFaceChoice,
                         ::testing::Values(FaceCase{12, false, 12}, FaceCase{15, true, 15}, FaceCase{20, true, 20},
                                           FaceCase{14, false, 13}, FaceCase{30, true, 20}, FaceCase{6, false, 11}));

}  // namespace
