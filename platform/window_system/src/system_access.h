#pragma once

#include <string>

#include "window_system/win_types.h"

namespace display {
class Backend;
}

// What most files need of the system state without seeing it: the objects
// behind handles, the back end, the last error and the display's loss.
namespace window_system {

struct Window;
struct Menu;

Window* find_window(HWND hwnd);
Menu* find_menu(HMENU menu);
void set_error(DWORD error);
display::Backend* backend();
// The display is gone, or nothing can come from it any more: the run ends
// with a failure status and start-up names the first reason given.
void lose_display(std::string reason);

}  // namespace window_system
