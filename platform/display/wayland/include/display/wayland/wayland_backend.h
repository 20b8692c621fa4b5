#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace display::wayland {

// The compositor WAYLAND_DISPLAY names (wayland-0 when unset). On failure
// returns null and sets error to one line naming it.
std::unique_ptr<display::Backend> open_wayland_backend(std::string& error);

}  // namespace display::wayland
