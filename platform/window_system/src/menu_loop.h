#pragma once

#include <cstdint>
#include <optional>

#include "display/geometry.h"
#include "display/popup_placement.h"
#include "display/surface.h"
#include "input_record.h"
#include "window_system/win_types.h"

namespace window_system {

// What a menu loop needs of the input that asked for it, read by whoever asks
// while that input is still the newest.
struct OpeningPress {
    // Where a mouse button went down, when one did: its release there chooses
    // nothing in a popup.
    std::optional<display::Point> point;
    // The newest press's serial: a compositor grants a menu's grab only to one
    // opened by a press.
    std::uint32_t serial = 0;
};
// As the state has it now: the message being handled and the newest press
// read. Whoever asks for a loop reads it as it asks, and hands it in.
OpeningPress opening_press();

// The menu bar's modal loop, opened by a press on the bar at screen_point.
void track_menu_bar_by_mouse(HWND hwnd, POINT screen_point, const OpeningPress& press);
// The menu bar's modal loop from the keyboard: F10 or a lone Alt (key 0), Alt
// with a character that picks an item by its mnemonic, or a bar_request.
void track_menu_bar_by_keyboard(HWND hwnd, LPARAM key, const OpeningPress& press);
// SC_KEYMENU's lParam for a bar title asked for by position from outside.
LPARAM bar_request(int index, bool open);
// True while a menu loop runs.
bool menu_loop_active();

// Every display event reaches the running loop first, with input as the
// Input it makes (null for the rest): the loop takes all input, and exposes,
// moves and losses of its own menus. False when none runs or the event is
// not the loop's.
bool menu_take_event(const display::Event& event, const Input* input);
// The screen changed size or layout: the open menu is laid out and placed
// again, once the windows have followed.
void menu_screen_changed();
// The colours changed: every open menu is painted again where it is.
void menu_repaint();

struct PopupOutcome {
    bool shown = false;
    std::optional<UINT> chosen;
};
// A popup menu's modal loop for an owner; returns once the popup is gone and
// the loop's notices are sent. Posts nothing for a chosen item.
PopupOutcome run_popup_menu(HMENU menu, UINT flags, POINT anchor, HWND owner,
                            const OpeningPress& press);

// Where popups go relative to the owner surface: at a point by the TPM_*
// alignment flags, or below a bar title (above when there is no room).
display::PopupPlacement popup_placement(const display::Rect& anchor, UINT flags);
display::PopupPlacement drop_down_placement(const display::Rect& bar_item);

}  // namespace window_system
