#pragma once

#include <optional>

#include "display/geometry.h"
#include "display/popup_placement.h"
#include "display/surface.h"
#include "input_record.h"
#include "window_system/win_types.h"

namespace window_system {

// The menu bar's modal loop, opened by a press on the bar at screen_point.
void track_menu_bar_by_mouse(HWND hwnd, POINT screen_point);
// The menu bar's modal loop from the keyboard: F10 or a lone Alt (key 0), Alt
// with a character that picks an item by its mnemonic, or a bar_request.
void track_menu_bar_by_keyboard(HWND hwnd, LPARAM key);
// SC_KEYMENU's lParam for a bar title asked for by position from outside.
LPARAM bar_request(int index, bool open);
// True while a menu loop runs.
bool menu_loop_active();

// Input and exposes reach the running loop first; false when none runs or it
// has no use for them.
bool menu_take_input(const Input& input);
bool menu_take_expose(display::SurfaceId surface);
// A compositor put a menu somewhere else than asked: true when it was ours.
bool menu_take_configure(display::SurfaceId surface, const display::Rect& rect);
// The screen changed size or layout: the open menu is laid out and placed again.
void menu_screen_changed();
// The colours changed: every open menu is painted again where it is.
void menu_repaint();
// A menu surface another client destroyed; true when it was one of ours.
bool menu_surface_gone(display::SurfaceId surface);

struct PopupOutcome {
    bool shown = false;
    std::optional<UINT> chosen;
};
// A popup menu's modal loop for an owner; returns once the popup is gone and
// the loop's notices are sent. Posts nothing for a chosen item.
PopupOutcome run_popup_menu(HMENU menu, UINT flags, POINT anchor, HWND owner);

// Where popups go relative to the owner surface: at a point by the TPM_*
// alignment flags, or below a bar title (above when there is no room).
display::PopupPlacement popup_placement(const display::Rect& anchor, UINT flags);
display::PopupPlacement drop_down_placement(const display::Rect& bar_item);

}  // namespace window_system
