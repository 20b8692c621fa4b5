#pragma once

#include "display/painter.h"
#include "display/text/font.h"
#include "display/text/pixel_calls.h"

namespace display::wayland {

// Paints in surface coordinates onto a buffer that holds scale pixels per
// unit. Edges are rounded one by one, so neighbouring rectangles meet without
// gaps or overlaps at any scale.
class PixmanPainter final : public Painter {
  public:
    explicit PixmanPainter(text::Font& font) : m_font(font) {}

    // clip in surface coordinates; damage collects what was touched, in pixels.
    void begin(pixman_image_t* target, const Rect& clip, double scale);
    void end();
    Rect pixel_clip() const { return m_pixel_clip; }

    void fill_rect(const Rect& rect, Rgb colour) override;
    void draw_text(Point origin, std::string_view text, Rgb colour) override;
    void draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) override;

    int to_pixels(int v) const;
    Rect to_pixels(const Rect& r) const;

  private:
    void frame(const Rect& r, Rgb top_left, Rgb bottom_right);

    text::Font& m_font;
    pixman_image_t* m_target = nullptr;
    Rect m_clip;
    Rect m_pixel_clip;
    double m_scale = 1.0;
};

}  // namespace display::wayland
