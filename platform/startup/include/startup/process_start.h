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

// Opens on /dev/null whichever of descriptors 0 to 2 is closed, so that no
// connection or file opened later takes one and gets what is meant for it.
void open_closed_standard_descriptors();

// Everything from opening the display to WinMain's result. A display handed
// in is used instead of the one the environment picks.
int run(int argc, char** argv, std::unique_ptr<display::Backend> display = nullptr);

}  // namespace startup
