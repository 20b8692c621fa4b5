#pragma once

#include <unordered_map>

#include "display/geometry.h"
#include "x11_xlib.h"

namespace display::x11 {

// Xft colours by RGB, allocated once each; the palette is a handful. On a
// screen with a colormap, a colour that cannot be allocated is the nearest
// entry some other client has.
class Colours {
  public:
    Colours(Display* display, Visual* visual, Colormap colormap)
        : m_display(display), m_visual(visual), m_colormap(colormap) {}
    Colours(const Colours&) = delete;
    Colours& operator=(const Colours&) = delete;
    ~Colours();

    // Null when there is no colour to be had.
    const XftColor* get(Rgb rgb);
    unsigned long pixel(Rgb rgb);

  private:
    bool nearest_entry(const XRenderColor& want, XftColor& out);

    struct Entry {
        XftColor colour;
        bool allocated;  // ours to free; a borrowed entry is not
    };
    Display* m_display;
    Visual* m_visual;
    Colormap m_colormap;
    std::unordered_map<Rgb, Entry> m_colours;
};

}  // namespace display::x11
