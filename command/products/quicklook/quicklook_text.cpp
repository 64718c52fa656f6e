// Labels and text drawing for the quick-look picture, with cairo's own text functions.
#include "command/products/quicklook/quicklook_text.h"

#include <charconv>
#include <cmath>

#include "common/utf8_text.h"

namespace {

const char kMinus[] = "\xE2\x88\x92";
const char kEllipsis[] = "\xE2\x80\xA6";

}  // namespace

std::string labelNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : std::string(kMinus) + "inf";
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

void setFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

std::string fitText(cairo_t* cr, const std::string& text, double maxWidth) {
    std::string safe = safeUtf8(text);
    if (textWidth(cr, safe) <= maxWidth) return safe;
    std::string shortened = safe;
    while (!shortened.empty()) {
        // Drop one whole character from the end.
        std::size_t cut = shortened.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(shortened[cut]) & 0xC0) == 0x80) --cut;
        shortened.erase(cut);
        if (textWidth(cr, shortened + kEllipsis) <= maxWidth) break;
    }
    return shortened + kEllipsis;
}

void drawText(cairo_t* cr, double x, double y, const std::string& text, TextAlign align) {
    std::string safe = safeUtf8(text);
    double width = align == TextAlign::Left ? 0.0 : textWidth(cr, safe);
    double left = align == TextAlign::Right ? x - width : align == TextAlign::Centre ? x - width / 2 : x;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, safe.c_str());
}
