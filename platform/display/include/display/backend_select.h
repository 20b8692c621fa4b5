#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace display {

// The environment variable that forces a back end: "x11", "terminal" or "headless".
inline constexpr const char* backend_variable = "QUORLIN_BACKEND";

// X11 when a display is reachable, else the terminal when standard input and
// output are one. On failure returns null and sets error to one line.
std::unique_ptr<Backend> open_display(std::string& error);

// The signal that asked the session to end (SIGTERM, SIGHUP, SIGINT at a
// terminal), to be raised again once the display is given back; 0 for none.
int pending_termination_signal();

}  // namespace display
