// A colour bar of the quick-look picture.
#include "command/products/quicklook/quicklook_bar.h"

#include "command/products/quicklook/quicklook_text.h"

void drawColourBar(RasterCanvas& cr, int x, int top, int height, const std::vector<BarStop>& stops) {
    std::vector<GradientStop> gradient;
    for (const BarStop& stop : stops) gradient.push_back({stop.at, stop.colour.r, stop.colour.g, stop.colour.b});
    cr.fillVerticalGradient(x, top, kColourBarWidth, height, top + height, top, gradient);
    cr.setColour(0.25, 0.25, 0.25);
    cr.setLineWidth(1.0);
    cr.rectangle(x + 0.5, top + 0.5, kColourBarWidth - 1, height - 1);
    cr.stroke();
    setFont(cr, 12, false);
    cr.setColour(0.1, 0.1, 0.1);
    // The top label's baseline 10 pixels down, the bottom one's on the last row, the rest between.
    for (const BarStop& stop : stops) {
        if (stop.label.empty()) continue;
        drawText(cr, x + kColourBarWidth + 6, top + (1.0 - stop.at) * (height - 11) + 10, stop.label, TextAlign::Left);
    }
}
