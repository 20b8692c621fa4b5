#pragma once

#include "display/painter.h"
#include "x11_colours.h"
#include "x11_font.h"
#include "x11_xlib.h"

namespace display::x11 {

// Draws on a surface's back buffer or window through Xft, clipped to the area
// being painted. One painter serves every surface, one paint at a time.
class XftPainter final : public Painter {
  public:
    XftPainter(const Font& font, Colours& colours) : m_font(font), m_colours(colours) {}

    // edge is the thickness of one band of a 3D edge.
    void begin(XftDraw* draw, const Rect& clip, int edge);
    void end();

    void fill_rect(const Rect& rect, Rgb colour) override;
    void draw_text(Point origin, std::string_view text, Rgb colour) override;
    void draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) override;

  private:
    void frame(const Rect& rect, int band, Rgb top_left, Rgb bottom_right);

    const Font& m_font;
    Colours& m_colours;
    XftDraw* m_draw = nullptr;
    Rect m_clip;
    int m_edge = 1;
};

}  // namespace display::x11
