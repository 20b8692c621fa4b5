#pragma once

#include <cstdint>
#include <vector>

#include "display/geometry.h"

namespace display::x11 {

// The system's application icon, drawn here rather than loaded: a small
// window with a caption and a menu bar. The installed icons are made from
// the same parts, so the launcher and the window show one picture.

// One filled rectangle of the icon at a given size; later parts cover earlier ones.
struct IconPart {
    Rect rect;
    Rgb colour;
};
std::vector<IconPart> application_icon_parts(int size);

// The parts rasterised; pixels are 0xAARRGGBB, row by row, transparent
// where no part lies.
std::vector<std::uint32_t> application_icon(int size);

// The sizes handed to the desktop, 16, 32, 48 and 128 (Alt+Tab), in the
// layout of _NET_WM_ICON: width, height, pixels, again. Xlib wants format-32
// data in longs, whatever their width.
std::vector<unsigned long> application_icon_property();

}  // namespace display::x11
