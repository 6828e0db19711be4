// The menu drawn with Cairo and Pango at the norm's picture size, its text
// widened or narrowed for the disc's pixel shape so it looks right on the TV.
// Button pictures use few flat colours without smoothing, as subpictures must.
#include "Disc/disc_menu.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace quillon::disc {
namespace {

// Both norms share the 720-pixel stored width and differ only in height, so text is squeezed or
// widened horizontally to suit the pixel shape.
constexpr int menu_width = 720;
// A column holds at most ten buttons before the next column starts.
constexpr int rows_per_column = 10;

int menu_height(Norm norm) { return norm == Norm::pal ? 576 : 480; }

// Display width of a stored pixel.
double pixel_aspect(const MenuLayout& layout)
{
    // Divides the display shape by the stored shape. For example, PAL 4:3 gives (4/3)/(720/576) ≈
    // 1.067, NTSC 4:3 gives ≈ 0.889, and PAL 16:9 gives ≈ 1.422.
    return (layout.wide ? 16.0 / 9.0 : 4.0 / 3.0) / (double(menu_width) / menu_height(layout.norm));
}

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct LayoutFree {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;

// One line of text in a box, in the box's display width, ellipsized.
void draw_text(cairo_t* cr, const MenuLayout& layout, const ButtonBox& box, const std::string& text, int points)
{
    const double aspect = pixel_aspect(layout);
    cairo_save(cr);
    cairo_translate(cr, box.x0, box.y0);
    // Scaling x by 1/aspect lets Pango lay out in display units while the ink lands on stored
    // pixels, which is why the layout width is the box width times aspect.
    cairo_scale(cr, 1 / aspect, 1);
    std::unique_ptr<PangoLayout, LayoutFree> pango(pango_cairo_create_layout(cr));
    pango_layout_set_width(pango.get(), int((box.x1 - box.x0) * aspect * PANGO_SCALE));
    pango_layout_set_ellipsize(pango.get(), PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_text(pango.get(), text.c_str(), int(text.size())); // plain text, never markup
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold");
    // A long text first gets smaller, down to two thirds, before it is cut in the middle.
    for (int size = points; size == points || (pango_layout_is_ellipsized(pango.get()) && size >= points * 2 / 3);
         size -= 2) {
        // The loop test runs after each 2-point step and checks the ellipsis left by the previous
        // size. With 36 points, the sizes tried are 36, 34 and so on down to 24, the last size at
        // or above two thirds.
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        pango_layout_set_font_description(pango.get(), font);
    }
    pango_font_description_free(font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(pango.get(), &width, &height);
    // Centres the text vertically, clamped to the box top when the text is taller than the box.
    cairo_move_to(cr, 0, std::max(0, (box.y1 - box.y0 - height) / 2));
    pango_cairo_show_layout(cr, pango.get());
    cairo_restore(cr);
}

void draw_background(cairo_t* cr, const MenuLayout& layout)
{
    const int height = menu_height(layout.norm);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.05, 0.10, 0.25);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.02, 0.03, 0.08);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.90);
    // For PAL the title box spans y 41 to 113 and the title is set at 36 points. An empty title is
    // drawn as "DVD".
    const ButtonBox title_box{72, height / 14, menu_width - 72, height / 14 + height / 8};
    draw_text(cr, layout, title_box, layout.title.empty() ? "DVD" : layout.title, height / 16);
    const std::vector<ButtonBox> boxes = menu_buttons(layout);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Text starts 24 pixels in and ends 6 pixels above the bottom, which keeps the marker and
        // underline places of draw_marks free. Boxes past the labels read "Play all".
        const ButtonBox text_box{boxes[i].x0 + 24, boxes[i].y0, boxes[i].x1, boxes[i].y1 - 6};
        draw_text(cr, layout, text_box, i < layout.labels.size() ? layout.labels[i] : "Play all", height / 26);
    }
}

// A marker and an underline per button in one flat colour, the rest clear.
void draw_marks(cairo_t* cr, const MenuLayout& layout, double r, double g, double b)
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, r, g, b);
    for (const ButtonBox& box : menu_buttons(layout)) {
        cairo_rectangle(cr, box.x0 + 4, box.y0 + 8, 12, box.y1 - box.y0 - 20);
        cairo_rectangle(cr, box.x0 + 24, box.y1 - 6, box.x1 - box.x0 - 32, 4);
    }
    // The rectangles of every button join one path and are filled once.
    cairo_fill(cr);
}

std::string write_picture(const MenuLayout& layout, const std::string& path, bool clear,
                          void (*draw)(cairo_t*, const MenuLayout&, bool))
{
    // A new ARGB32 surface starts fully transparent, so the button pictures stay clear outside the
    // marks. The background is opaque RGB24.
    SurfacePtr surface(cairo_image_surface_create(clear ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, menu_width,
                                                  menu_height(layout.norm)));
    CairoPtr cr(cairo_create(surface.get()));
    draw(cr.get(), layout, clear);
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        return "the menu picture " + path + " could not be written";
    return {};
}

std::string spumux_xml(const MenuLayout& layout, const MenuPictures& pictures)
{
    std::ostringstream xml;
    // The button names b1 to bN and "all" match the buttons that dvd_author's title menu acts on.
    // highlight and select are PNG names relative to the folder.
    xml << "<subpictures format=\"" << norm_name(layout.norm) << "\">\n<stream>\n"
        << "<spu start=\"00:00:00.00\" force=\"yes\" highlight=\"" << xml_escaped(pictures.highlight)
        << "\" select=\"" << xml_escaped(pictures.select) << "\">\n";
    const std::vector<ButtonBox> boxes = menu_buttons(layout);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        xml << "<button name=\"" << (i < layout.labels.size() ? "b" + std::to_string(i + 1) : "all") << "\" x0=\""
            << boxes[i].x0 << "\" y0=\"" << boxes[i].y0 << "\" x1=\"" << boxes[i].x1 << "\" y1=\"" << boxes[i].y1
            << "\"/>\n";
    xml << "</spu>\n</stream>\n</subpictures>\n";
    return xml.str();
}

} // namespace

std::vector<ButtonBox> menu_buttons(const MenuLayout& layout)
{
    // There is one box per label plus one for "Play all", filled column by column.
    const int count = int(layout.labels.size()) + 1;
    const int columns = (count + rows_per_column - 1) / rows_per_column;
    const int rows = std::min(count, rows_per_column);
    const int height = menu_height(layout.norm);
    const int top = height * 2 / 9, bottom = height * 8 / 9;
    const int left = 72, column_width = (menu_width - 2 * left) / columns / 2 * 2;
    // Rows share the band between 2/9 and 8/9 of the height, capped at a tenth of the height, and
    // are rounded down to even pixels. For example, PAL with 13 labels gives 14 boxes in 2 columns
    // 288 pixels wide, with rows min(38, 56) = 38 high. Box 13 then spans x 360 to 640 and y 204
    // to 240.
    const int row_height = std::min((bottom - top) / rows / 2 * 2, height / 10 / 2 * 2);
    std::vector<ButtonBox> boxes;
    for (int i = 0; i < count; ++i) {
        const int x = left + i / rows_per_column * column_width, y = top + i % rows_per_column * row_height;
        boxes.push_back({x, y, x + column_width - 8, y + row_height - 2});
    }
    return boxes;
}

std::string draw_menu(const MenuLayout& layout, const std::string& folder, MenuPictures& pictures)
{
    // The names are fixed and set before any drawing, so the caller has them even when a write
    // fails.
    pictures = {"menu-background.png", "menu-highlight.png", "menu-select.png", "menu-buttons.xml"};
    // Capture-less lambdas convert to the plain function pointer that write_picture takes, and
    // none of them reads the flag.
    const auto background = [](cairo_t* cr, const MenuLayout& l, bool) { draw_background(cr, l); };
    const auto highlight = [](cairo_t* cr, const MenuLayout& l, bool) { draw_marks(cr, l, 1.0, 0.85, 0.1); };
    const auto select = [](cairo_t* cr, const MenuLayout& l, bool) { draw_marks(cr, l, 0.9, 0.2, 0.1); };
    // The files are written in order, and the first failure skips the rest, including the XML.
    std::string error = write_picture(layout, folder + "/" + pictures.background, false, background);
    if (error.empty()) error = write_picture(layout, folder + "/" + pictures.highlight, true, highlight);
    if (error.empty()) error = write_picture(layout, folder + "/" + pictures.select, true, select);
    if (!error.empty()) return error;
    std::ofstream xml(folder + "/" + pictures.spumux_xml, std::ios::binary);
    xml << spumux_xml(layout, pictures);
    // flush also reports an earlier failure to open or write the stream.
    return xml.flush() ? std::string() : "the menu's button file could not be written";
}

ToolResult add_menu_buttons(Norm norm, const std::string& folder, const MenuPictures& pictures,
                            const std::string& video, const std::string& result)
{
    // VIDEO_FORMAT in the environment gives spumux the norm. The video and result names are joined
    // to the folder.
    ToolCall call{{"spumux", "-m", "dvd", pictures.spumux_xml}, folder, folder + "/" + video, folder + "/" + result,
                  {"VIDEO_FORMAT=" + std::string(norm_name(norm))}};
    return run_tool(call, "adding the menu's buttons");
}

} // namespace quillon::disc
