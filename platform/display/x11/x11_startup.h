#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "x11_atoms.h"

namespace display::x11 {

// The freedesktop startup notification's "remove" message for a launch id:
// the launcher stops its busy cursor and forgets the launch.
std::string startup_remove_message(std::string_view id);

// A message cut into the 20-byte pieces of client messages, its closing nul
// in the last one.
std::vector<std::string> startup_message_pieces(std::string_view message);

// Sends message to every client watching the root window, from a window of
// its own as the protocol asks: _NET_STARTUP_INFO_BEGIN, then
// _NET_STARTUP_INFO for the rest.
void broadcast_startup_message(Display* display, Window root, const Atoms& atoms,
                               std::string_view message);

}  // namespace display::x11
