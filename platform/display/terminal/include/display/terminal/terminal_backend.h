#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace display::terminal {

// The application in the terminal on standard input and output, drawn in
// character cells. Null with a one-line error when those are not a terminal
// or its terminfo description is missing or unusable. A parting note (whole
// lines) goes to standard error once the terminal is given back for good, on
// every way out a signal handler can see, so the alternate screen never
// swallows it.
std::unique_ptr<display::Backend> open_terminal_backend(std::string& error,
                                                        std::string parting_note = {});

// SIGINT, SIGTERM or SIGHUP arrive as a SessionEnd event. Once the session
// is over and the back end destroyed, start-up asks which signal it was
// (0: none) and ends the process by it, as a Unix program ends on it.
int pending_termination_signal();
// Restores the terminal if still needed and re-raises that signal with its
// default action; returns only when none is pending.
void reraise_termination_signal();

}  // namespace display::terminal
