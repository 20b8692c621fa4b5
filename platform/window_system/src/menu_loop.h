#pragma once

#include <optional>

#include "system_state.h"

namespace window_system {

// The menu bar's modal loop, opened by a press on the bar at screen_point.
void track_menu_bar_by_mouse(HWND hwnd, POINT screen_point);
// The menu bar's modal loop from the keyboard: F10 or a lone Alt (key 0), or
// Alt with a character that picks an item by its mnemonic.
void track_menu_bar_by_keyboard(HWND hwnd, unsigned key);
// True while a menu loop runs.
bool menu_loop_active();

struct PopupOutcome {
    bool shown = false;
    std::optional<UINT> chosen;
};
// A popup menu's modal loop for an owner; returns once the popup is gone and
// the loop's notices are sent. Posts nothing for a chosen item.
PopupOutcome run_popup_menu(HMENU menu, UINT flags, POINT anchor, HWND owner);

}  // namespace window_system
