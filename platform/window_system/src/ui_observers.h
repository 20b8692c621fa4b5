#pragma once

#include "window_system/ui_model.h"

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

}  // namespace window_system
