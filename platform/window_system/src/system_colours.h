#pragma once

#include "display/colours.h"
#include "window_system/win_types.h"

namespace window_system {

display::Rgb system_colour(int index);
// A brush made from COLOR_* + 1, as class backgrounds give them.
bool brush_colour(HBRUSH brush, display::Rgb& colour);

struct WindowClass;
const WindowClass* find_class(LPCSTR name);
bool is_application_icon(HICON icon);

}  // namespace window_system
