#pragma once

#include <string_view>

#include "display/geometry.h"

namespace display {

enum class EdgeStyle {
    Raised,  // buttons, menus, dialog frames
    Sunken,  // the client edge
    Line,    // a one-unit frame in the given colour
};

// What the window system's painting code draws with. Coordinates are
// surface-relative; a back end clips to the area handed to begin_paint.
class Painter {
  public:
    virtual ~Painter() = default;
    virtual void fill_rect(const Rect& rect, Rgb colour) = 0;
    // origin is the top-left corner of the text's line box.
    virtual void draw_text(Point origin, std::string_view text, Rgb colour) = 0;
    virtual void draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) = 0;
};

}  // namespace display
