// Labels and text drawing for the quick-look picture, in its built-in font.
#include "command/products/quicklook/quicklook_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "command/products/quicklook/glyph_atlas.h"
#include "common/utf8_text.h"

namespace {

// Three UTF-8 bytes each, but one code point and so one glyph when drawn.
const char kMinus[] = "\xE2\x88\x92";
const char kEllipsis[] = "\xE2\x80\xA6";

}  // namespace

std::string labelNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : std::string(kMinus) + "inf";
    // The sign is dropped here and put back as kMinus, since to_chars would write an ASCII hyphen.
    // Five significant digits turn 0.123456 into "0.12346" and 1234567 into "1.2346e+06", well
    // within the buffer. Negative zero is not below 0, so it reads "0".
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                std::chars_format::general, 5);
    std::string digits(buffer, result.ptr);
    return value < 0 ? kMinus + digits : digits;
}

std::string safeUtf8(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8SequenceLength(text, i);
        // A NUL is valid UTF-8 but is replaced too. Only one byte is skipped after a bad one, so
        // decoding picks up again at the next valid character: a, 0xFF, b becomes "a?b".
        if (length == 0 || text[i] == '\0') {
            safe += '?';
            ++i;
        } else {
            safe.append(text, i, length);
            i += length;
        }
    }
    return safe;
}

void setFont(RasterCanvas& cr, double size, bool bold) { cr.setFont(size, bold); }

namespace {

// The code points of valid UTF-8 (as safeUtf8 leaves it).
std::vector<std::uint32_t> codepoints(const std::string& text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        // At least one byte is consumed, so the loop ends whatever the input.
        const std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(text, i));
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The mask strips the length bits from the lead byte, then each following byte adds six
        // bits. For kMinus, 0xE2 & 0x0F is 2, then 0x88 after the second byte and 0x2212 after the
        // third.
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(c);
        i += length;
    }
    return points;
}

// Draws each glyph of the current font with its origin on whole pixels along the baseline; `place`
// turns a glyph pixel (along the baseline, down from it) into the canvas pixel it lands on.
template <class Place>
void drawGlyphs(RasterCanvas& cr, const std::string& safe, double start, Place place) {
    const AtlasFace& face = atlasFace(cr.fontSize(), cr.fontBold());
    double pen = start;
    for (std::uint32_t c : codepoints(safe)) {
        const AtlasGlyph& g = atlasGlyph(face, c);
        // Only the glyph's origin is rounded; the pen keeps its fraction, so rounding errors do
        // not add up along the text. Advances of 6.4 would put origins at 0, 6, 13 and 19.
        const int origin = static_cast<int>(std::lround(pen));
        for (int row = 0; row < g.height; ++row)
            for (int column = 0; column < g.width; ++column) {
                const unsigned alpha = kAtlasAlpha[g.offset + static_cast<std::size_t>(row) * g.width + column];
                if (alpha == 0) continue;
                int x = 0, y = 0;
                // Rows count down from the glyph's top, so row - g.top is negative above the
                // baseline.
                place(origin + g.left + column, row - g.top, x, y);
                // Pixels off the canvas are ignored by blend, so text may run over an edge.
                cr.blend(x, y, alpha / 255.0);
            }
        pen += g.advance;
    }
}

// Turns the anchor into the pen's start: a text 30 wide anchored at 100 starts at 70 when
// right-aligned and at 85 when centred. The width is measured in the canvas's current font, so
// setFont must come first.
double anchoredStart(const RasterCanvas& cr, const std::string& safe, double at, TextAlign align) {
    const double width = align == TextAlign::Left ? 0.0 : textWidth(cr, safe);
    return align == TextAlign::Right ? at - width : align == TextAlign::Centre ? at - width / 2 : at;
}

}  // namespace

// Sums the same advances, over the same cleaned text, that drawGlyphs steps through, so measured
// and drawn widths agree.
double textWidth(const RasterCanvas& cr, const std::string& text) {
    const AtlasFace& face = atlasFace(cr.fontSize(), cr.fontBold());
    double width = 0.0;
    for (std::uint32_t c : codepoints(safeUtf8(text))) width += atlasGlyph(face, c).advance;
    return width;
}

std::string fitText(const RasterCanvas& cr, const std::string& text, double maxWidth) {
    std::string safe = safeUtf8(text);
    if (textWidth(cr, safe) <= maxWidth) return safe;
    std::string shortened = safe;
    // Each round removes one character and measures again with the ellipsis added. If no character
    // fits beside it, the ellipsis alone is returned.
    while (!shortened.empty()) {
        // Drop one whole character from the end.
        std::size_t cut = shortened.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(shortened[cut]) & 0xC0) == 0x80) --cut;
        // `cut` has stepped back over continuation bytes (10xxxxxx) to the lead byte, so no
        // partial character is left to turn into '?'.
        shortened.erase(cut);
        if (textWidth(cr, shortened + kEllipsis) <= maxWidth) break;
    }
    return shortened + kEllipsis;
}

void drawText(RasterCanvas& cr, double x, double y, const std::string& text, TextAlign align) {
    const std::string safe = safeUtf8(text);
    const int baseline = static_cast<int>(std::lround(y));
    drawGlyphs(cr, safe, anchoredStart(cr, safe, x, align), [&](int along, int down, int& px, int& py) {
        px = along;
        py = baseline + down;
    });
}

void drawTextUp(RasterCanvas& cr, double x, double y, const std::string& text, TextAlign align) {
    const std::string safe = safeUtf8(text);
    const int baseline = static_cast<int>(std::lround(x));
    // The text is laid out from 0 and subtracted from this anchor, because canvas y grows
    // downwards. A right-aligned text 30 long starts at -30, which is 30 pixels below the anchor,
    // and reads up to it.
    const int anchor = static_cast<int>(std::lround(y));
    // Along the text is up the canvas, down from the baseline is to the right.
    drawGlyphs(cr, safe, anchoredStart(cr, safe, 0.0, align), [&](int along, int down, int& px, int& py) {
        px = baseline + down;
        py = anchor - along;
    });
}
