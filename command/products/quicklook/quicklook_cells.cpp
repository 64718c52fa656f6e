// Images of cells drawn into the quick-look picture.
#include "command/products/quicklook/quicklook_cells.h"

void drawCellImage(cairo_t* cr, cairo_surface_t* image, int left, int top, int scaleX, int scaleY) {
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}
