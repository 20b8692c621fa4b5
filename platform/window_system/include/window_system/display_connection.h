#pragma once

#include <functional>
#include <memory>
#include <string>

#include "display/backend.h"

// How the process gives the window system its display. Start-up opens one and
// connects it before WinMain; tests connect a headless one.
namespace window_system {

void connect_display(std::unique_ptr<display::Backend> backend);
// Destroys every window and menu still alive and closes the display.
void disconnect_display();
display::Backend* connected_display();
// Closes the display at the end of the process without destroying windows,
// so a terminal is given back as it was.
void close_display_for_exit();

// Called after the windows have answered the end of the session; it ends the process.
void set_session_end_handler(std::function<void()> handler);
// A session manager asks whether the session may end: every top-level window
// hears WM_QUERYENDSESSION. True when none refused.
bool query_end_session();
// The session ends (every top-level window hears WM_ENDSESSION TRUE, then the
// handler above runs), or goes on after a query (WM_ENDSESSION FALSE).
void end_session(bool ending);

// The accessibility bus's address as the connected display keeps it, empty
// where it keeps none or no display is connected; for the bridge, which
// knows no back end.
std::string display_accessibility_bus_address();

// Set when the display went away during the run; the message loop then ends
// with a failure status and start-up prints this line.
const std::string& display_lost_reason();

// Live handle counts, for tests and diagnostics.
std::size_t live_window_count();
std::size_t live_menu_count();

}  // namespace window_system
