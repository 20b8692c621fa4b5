#include "system_colours.h"

#include "window_system/win_constants.h"

namespace window_system {

display::Rgb system_colour(int index) {
    namespace c = display::colour;
    switch (index) {
        case COLOR_WINDOW:
            return c::Window;
        case COLOR_WINDOWTEXT:
            return c::WindowText;
        case COLOR_MENU:
        case COLOR_BTNFACE:
            return c::Face;
        case COLOR_GRAYTEXT:
            return c::GrayText;
        case COLOR_HIGHLIGHT:
            return c::Highlight;
        case COLOR_HIGHLIGHTTEXT:
            return c::HighlightText;
        default:
            return c::Face;
    }
}

bool brush_colour(HBRUSH brush, display::Rgb& colour) {
    auto value = reinterpret_cast<UINT_PTR>(brush);
    if (value == 0 || value > 31) return false;
    colour = system_colour(static_cast<int>(value) - 1);
    return true;
}

}  // namespace window_system
