#pragma once

#include <cstddef>
#include <functional>

namespace display::x11 {

// The application icon in the sizes handed to the desktop, 16, 32, 48 and
// 128 (Alt+Tab), in the layout of _NET_WM_ICON: width, height, pixels, again.
// Xlib wants format-32 data in longs, whatever their width. The value is
// handed to put in pieces of at most `piece` longs, in order: whole, it is
// 160 kB, which the allocator would keep in the heap for the rest of the run.
void application_icon_property(std::size_t piece,
                               const std::function<void(const unsigned long*, int)>& put);

}  // namespace display::x11
