#pragma once

#include <memory>
#include <string>

#include "display/backend.h"

namespace display::wayland {

// Loads wayland-client, wayland-cursor, xkbcommon, pixman, FreeType and
// fontconfig, then connects to the compositor WAYLAND_DISPLAY names
// (wayland-0 when unset). On failure returns null and sets error to one line
// naming the missing library or the compositor.
std::unique_ptr<display::Backend> open_wayland_backend(std::string& error);

}  // namespace display::wayland
