#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "display/backend.h"

namespace display {

// The environment variable that forces a back end: "wayland", "x11", "terminal" or "headless".
inline constexpr const char* backend_variable = "QUORLIN_BACKEND";

// One back end this program knows of, whether or not this build has it.
struct BackendEntry {
    std::string_view name;     // as QUORLIN_BACKEND gives it
    std::string_view display;  // as a message names it
    // False, with the reason, when trying to open it now is pointless. Cheap:
    // reads the environment, opens nothing.
    bool (*probe)(std::string& why);
    // Null when this build has no such back end.
    std::unique_ptr<Backend> (*open)(std::string& error, std::string parting_note);
    bool automatic;  // tried, in table order, when no back end is asked for
};

// The back ends of this build, in the order they are tried.
std::span<const BackendEntry> backend_table();

// The back end forced names, or else the first automatic one of the table
// that probes and opens. On failure returns null and sets error to one line
// that gives every reason. When an automatic back end is skipped because it
// failed to open, the back end that does open is handed a note saying so,
// to print where it stays visible after the run.
std::unique_ptr<Backend> open_display(std::span<const BackendEntry> table, const char* forced,
                                      std::string& error);

// The table above, forced by QUORLIN_BACKEND.
std::unique_ptr<Backend> open_display(std::string& error);

// The signal that asked the session to end (SIGTERM, SIGHUP, SIGINT),
// to be raised again once the display is given back; 0 for none.
int pending_termination_signal();

}  // namespace display
