#pragma once

#include "display/surface.h"
#include "window_system/win_types.h"

// What windows.cpp does for the rest of the window system.
namespace window_system {

struct Window;

void invalidate_window(Window& w, const RECT* window_rect, bool erase, bool frame);
void update_surface_geometry(Window& w);
void destroy_all_windows();
HWND window_from_surface(display::SurfaceId surface);
Window* window_with_result(HWND hwnd, const void* out);
// The newest visible, enabled window owned by owner other than except; null for none.
HWND enabled_popup_of(HWND owner, HWND except);
bool is_top_level(const Window& w);
void activate_window(HWND hwnd, WPARAM how);

}  // namespace window_system
