#pragma once

#include "window_system/ui_model.h"
#include "window_system/window_system.h"

// Telling the observers; nothing is built when nobody listens.
namespace window_system {

bool ui_observed();
void ui_notify(ui::EventKind kind, const ui::NodeId& node);
// A node as it was, for events about what is gone.
void ui_notify(ui::EventKind kind, const ui::Node& node);

ui::NodeId window_node(HWND hwnd);
ui::NodeId menu_node(HMENU menu);
ui::NodeId item_node(HMENU menu, int index);
ui::NodeId bar_node(HWND hwnd);

}  // namespace window_system
