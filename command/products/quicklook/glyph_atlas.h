// The built-in font of the quick-look picture: glyph bitmaps drawn at build time, one face per size and weight.
#pragma once

#include <cstdint>

struct AtlasGlyph {
    std::uint32_t codepoint;  // 0: the box drawn for a character the font lacks
    int advance;              // pixels to the next glyph's origin
    int left, top;            // bitmap's top left corner from the origin on the baseline (top upwards)
    int width, height;
    std::uint32_t offset;     // of its first coverage byte in kAtlasAlpha, rows top down
};

struct AtlasFace {
    int size;
    bool bold;
    const AtlasGlyph* glyphs;  // by ascending codepoint
    int count;
};

extern const unsigned char* const kAtlasAlpha;
extern const AtlasFace kAtlasFaces[];
extern const int kAtlasFaceCount;

// The face of that size and weight, or the nearest smaller one (the smallest for anything below).
const AtlasFace& atlasFace(double size, bool bold);
// The character's glyph, or the missing-glyph box.
const AtlasGlyph& atlasGlyph(const AtlasFace& face, std::uint32_t codepoint);
