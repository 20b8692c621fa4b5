/*
 * Draws fills, text and borders given in surface units onto a pixman image at a fractional scale.
 * begin() fixes the target, scale and pixel clip that the drawing calls share until end() drops
 * the target, after which they draw nothing. Borders are built from fills, and text goes to the
 * font at a scaled position.
 */
#include "wayland_painter.h"

#include "display/colours.h"
#include "display/kit/rounding.h"

namespace display::wayland {

// At scale 1.25 the edges 3, 5 and 7 land on 4, 6 and 9: equal neighbours may differ by a pixel in
// width, yet still share an edge.
int PixmanPainter::to_pixels(int v) const {
    return static_cast<int>(display::kit::round_to_long(v * m_scale));
}

Rect PixmanPainter::to_pixels(const Rect& r) const {
    return {to_pixels(r.left), to_pixels(r.top), to_pixels(r.right), to_pixels(r.bottom)};
}

void PixmanPainter::begin(pixman_image_t* target, const Rect& clip, double scale) {
    m_target = target;
    m_scale = scale > 0 ? scale : 1.0;
    m_clip = clip;
    // Stays empty for a null target, so pixel_clip() then reports nothing touched.
    m_pixel_clip = {};
    if (!m_target) return;
    Rect whole{0, 0, pixman_image_get_width(target), pixman_image_get_height(target)};
    m_pixel_clip = to_pixels(clip).intersect(whole);
    pixman_region32_t region;
    pixman_region32_init_rect(&region, m_pixel_clip.left, m_pixel_clip.top,
                              static_cast<unsigned>(m_pixel_clip.width()),
                              static_cast<unsigned>(m_pixel_clip.height()));
    pixman_image_set_clip_region32(m_target, &region);
    pixman_region32_fini(&region);
}

void PixmanPainter::end() {
    // The clip is set on the image itself and would otherwise still cut off later drawing to it.
    if (m_target) pixman_image_set_clip_region32(m_target, nullptr);
    m_target = nullptr;
}

void PixmanPainter::fill_rect(const Rect& rect, Rgb colour) {
    Rect r = to_pixels(rect).intersect(m_pixel_clip);
    if (!m_target || r.empty()) return;
    // Pixman takes 16 bits a channel; times 0x101 repeats the byte, so 0xF0 becomes 0xF0F0 and
    // 0xFF becomes 0xFFFF.
    pixman_color_t c{static_cast<std::uint16_t>(((colour >> 16) & 0xFF) * 0x101),
                     static_cast<std::uint16_t>(((colour >> 8) & 0xFF) * 0x101),
                     static_cast<std::uint16_t>((colour & 0xFF) * 0x101), 0xFFFF};
    pixman_box32_t box{r.left, r.top, r.right, r.bottom};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, m_target, &c, 1, &box);
}

void PixmanPainter::draw_text(Point origin, std::string_view text, Rgb colour) {
    if (!m_target || m_pixel_clip.empty() || text.empty()) return;
    // The ascent leads from the top of the line to the baseline and is added after scaling, in
    // pixels.
    m_font.draw(m_target, to_pixels(origin.x), to_pixels(origin.y) + m_font.ascent(), text,
                0xFF000000u | colour);
}

void PixmanPainter::frame(const Rect& r, Rgb top_left, Rgb bottom_right) {
    if (r.empty()) return;
    fill_rect({r.left, r.top, r.right, r.top + 1}, top_left);
    fill_rect({r.left, r.top, r.left + 1, r.bottom}, top_left);
    // Drawn last, so the bottom left and top right corners take this colour.
    fill_rect({r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    fill_rect({r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

void PixmanPainter::draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) {
    const Palette& pal = palette();
    switch (style) {
        case EdgeStyle::Line:
            frame(rect, colour, colour);
            break;
        case EdgeStyle::Raised:
            frame(rect, pal.light, pal.dark_shadow);
            frame(rect.inset(1, 1), pal.light, pal.shadow);
            break;
        case EdgeStyle::Sunken:
            frame(rect, pal.shadow, pal.light);
            frame(rect.inset(1, 1), pal.dark_shadow, pal.face);
            break;
    }
}

}  // namespace display::wayland
