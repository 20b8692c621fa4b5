#pragma once

#include "window_system/ui_model.h"
#include "window_system/window_system.h"

// Telling the observers; nothing is built when nobody listens.
namespace window_system {

bool ui_observed();
// Compares the model with its last snapshot and tells the observers what
// changed: at each turn of the wait and at the entry and exit of each modal
// loop. Nothing while nobody listens.
void ui_turn();
// Whether observers are being told now: the way in refuses then.
bool ui_telling();
// A moment no snapshot shows, after the changes up to it.
void ui_notify(ui::EventKind kind, const ui::NodeId& node);

ui::NodeId window_node(HWND hwnd);
ui::NodeId menu_node(HMENU menu);
ui::NodeId item_node(HMENU menu, int index);
ui::NodeId popup_node(HMENU menu);
ui::NodeId bar_node(HWND hwnd);

// The window whose bar shows menu as a drop-down, and the title's position
// in index (when given); null for none.
HWND bar_owner_of(HMENU menu, int* index);

}  // namespace window_system
