#pragma once

#include <cstdint>

namespace display::kit {

// The display::key code of a key from its keysyms, which X11 and xkbcommon
// number alike: looked_up with the modifiers in effect, base at the key's
// first level. Letters are named by their base, so Shift+A and A are one key;
// 0 for keys the window system has no code for.
unsigned key_code(std::uint32_t looked_up, std::uint32_t base);

}  // namespace display::kit
