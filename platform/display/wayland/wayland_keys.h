#pragma once

#include <cstdint>

namespace display::wayland {

// The display::key code of a key from its keysym with the current modifiers
// and its keysym at the first level; 0 for keys the window system has no
// code for.
unsigned key_code(std::uint32_t looked_up, std::uint32_t base);

}  // namespace display::wayland
