// A colour bar of the quick-look picture.
#include "command/products/quicklook/quicklook_bar.h"

#include "command/products/quicklook/quicklook_text.h"

void drawColourBar(cairo_t* cr, int x, int top, int height, const std::vector<BarStop>& stops) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top + height, 0, top);
    for (const BarStop& stop : stops)
        cairo_pattern_add_color_stop_rgb(gradient, stop.at, stop.colour.r, stop.colour.g, stop.colour.b);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, x, top, kColourBarWidth, height);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, x + 0.5, top + 0.5, kColourBarWidth - 1, height - 1);
    cairo_stroke(cr);
    setFont(cr, 12, false);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // The top label's baseline 10 pixels down, the bottom one's on the last row, the rest between.
    for (const BarStop& stop : stops) {
        if (stop.label.empty()) continue;
        drawText(cr, x + kColourBarWidth + 6, top + (1.0 - stop.at) * (height - 11) + 10, stop.label, TextAlign::Left);
    }
}
