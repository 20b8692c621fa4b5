#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace display::x11 {

// Loads Xlib, xcb, Xft and fontconfig, then connects
// to the display named by DISPLAY. On failure returns null and sets error to one line naming the
// library that is missing or the display.
std::unique_ptr<display::Backend> open_x11_backend(std::string& error);

// The libraries alone, once for the process.
bool load_libraries(std::string& error);

// The X window of a surface of an X11 back end, for tools and tests that
// look at it from outside; 0 for another back end or an unknown surface.
unsigned long window_of(const display::Backend& backend, display::SurfaceId surface);

// Returns once the server has handled every request made so far, so another
// client sees their effect. False for another back end or a lost display.
bool sync(display::Backend& backend);

}  // namespace display::x11
