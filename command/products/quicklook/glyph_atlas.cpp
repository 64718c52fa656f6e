// Finding faces and glyphs in the built-in font.
#include "command/products/quicklook/glyph_atlas.h"

#include <algorithm>

// Both lookups rely on the order of the font's tables: each weight's smallest face comes first, as
// it stands when every face is too large, and codepoints ascend for the binary search.
const AtlasFace& atlasFace(double size, bool bold) {
    const AtlasFace* best = nullptr;
    for (int i = 0; i < kAtlasFaceCount; ++i) {
        const AtlasFace& face = kAtlasFaces[i];
        if (face.bold != bold) continue;
        if (best == nullptr) best = &face;
        // The small tolerance lets a computed size just under 12 still get the 12 face.
        if (face.size <= size + 1e-9 && face.size >= best->size) best = &face;
    }
    return best != nullptr ? *best : kAtlasFaces[0];
}

const AtlasGlyph& atlasGlyph(const AtlasFace& face, std::uint32_t codepoint) {
    const AtlasGlyph* end = face.glyphs + face.count;
    const AtlasGlyph* found = std::lower_bound(face.glyphs, end, codepoint,
                                               [](const AtlasGlyph& g, std::uint32_t c) { return g.codepoint < c; });
    if (found != end && found->codepoint == codepoint) return *found;
    return face.glyphs[0];  // the box, codepoint 0, sorts first
}
