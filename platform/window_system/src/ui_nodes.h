#pragma once

#include "window_system/ui_model.h"
#include "window_system/win_types.h"

// The model's nodes by the handles behind them (ui_model.cpp).
namespace window_system {

ui::NodeId window_node(HWND hwnd);
ui::NodeId menu_node(HMENU menu);
ui::NodeId item_node(HMENU menu, int index);
ui::NodeId popup_node(HMENU menu);
ui::NodeId bar_node(HWND hwnd);

// The window whose bar shows menu as a drop-down, and the title's position
// in index (when given); null for none.
HWND bar_owner_of(HMENU menu, int* index);

}  // namespace window_system
