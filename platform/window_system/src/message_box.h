#pragma once

#include "window_system/win_types.h"

// The message boxes as the rest of the window system asks after them.
namespace window_system {

struct MessageBoxModel;

MessageBoxModel* find_box(HWND hwnd);
// New metrics: every open box is laid out again.
void boxes_screen_changed();

}  // namespace window_system
