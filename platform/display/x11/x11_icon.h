#pragma once

#include <vector>

namespace display::x11 {

// The application icon in the sizes handed to the desktop, 16, 32, 48 and
// 128 (Alt+Tab), in the layout of _NET_WM_ICON: width, height, pixels, again.
// Xlib wants format-32 data in longs, whatever their width.
std::vector<unsigned long> application_icon_property();

}  // namespace display::x11
