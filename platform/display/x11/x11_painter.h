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
    // With core_fills, rectangles are filled through the core protocol with
    // the colour's own pixel: Render gives an indexed picture only the colours
    // of a small cube of its own, where the face grey comes out white.
    XftPainter(Display* display, Window root, const Font& font, Colours& colours, bool core_fills);
    XftPainter(const XftPainter&) = delete;
    XftPainter& operator=(const XftPainter&) = delete;
    ~XftPainter() override;

    // edge is the thickness of one band of a 3D edge.
    void begin(XftDraw* draw, const Rect& clip, int edge);
    void end();

    void fill_rect(const Rect& rect, Rgb colour) override;
    void draw_text(Point origin, std::string_view text, Rgb colour) override;
    void draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) override;

  private:
    void frame(const Rect& rect, int band, Rgb top_left, Rgb bottom_right);

    Display* m_display;
    const Font& m_font;
    Colours& m_colours;
    GC m_gc = nullptr;  // for core fills only
    XftDraw* m_draw = nullptr;
    Rect m_clip;
    int m_edge = 1;
};

}  // namespace display::x11
