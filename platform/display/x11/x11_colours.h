#pragma once

#include <unordered_map>

#include "display/geometry.h"
#include "x11_xlib.h"

namespace display::x11 {

// Xft colours by RGB, allocated once each; the palette is a handful.
class Colours {
  public:
    Colours(Display* display, Visual* visual, Colormap colormap)
        : m_display(display), m_visual(visual), m_colormap(colormap) {}
    Colours(const Colours&) = delete;
    Colours& operator=(const Colours&) = delete;
    ~Colours();

    // Null when the colormap is full.
    const XftColor* get(Rgb rgb);
    unsigned long pixel(Rgb rgb);

  private:
    Display* m_display;
    Visual* m_visual;
    Colormap m_colormap;
    std::unordered_map<Rgb, XftColor> m_colours;
};

}  // namespace display::x11
