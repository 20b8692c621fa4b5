#pragma once

#include "display/event.h"
#include "input_record.h"

// The back end's events as the window system takes them in.
namespace window_system {

// Reads waiting display events, while the input queue has room, and turns
// them into input messages or hands them to the open menu. Returns how many.
int pump_display_events();
// Nothing for events that are not input.
bool input_from_event(const display::Event& event, Input& out);

}  // namespace window_system
