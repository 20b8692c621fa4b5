#pragma once

#include <cstdint>
#include <vector>

namespace display::x11 {

// The system's application icon, drawn here rather than loaded: a small
// window with a caption and a menu bar. Pixels are 0xAARRGGBB, row by row.
std::vector<std::uint32_t> application_icon(int size);

// The sizes handed to the desktop, 16, 32 and 48, in the layout of
// _NET_WM_ICON: width, height, pixels, again. Xlib wants format-32 data in
// longs, whatever their width.
std::vector<unsigned long> application_icon_property();

}  // namespace display::x11
