#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace startup {

// The command line after the program name: the arguments joined by spaces,
// each quoted when it holds a space or a quote, so nothing is lost.
std::string command_line_after_program(int argc, char** argv);

// The show command WinMain receives: the start-up information's when it
// carries one, else SW_SHOWDEFAULT.
int startup_show_command();

// Everything from opening the display to WinMain's result. A display handed
// in is used instead of the one the environment picks.
int run(int argc, char** argv, std::unique_ptr<display::Backend> display = nullptr);

}  // namespace startup
