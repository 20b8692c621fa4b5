#pragma once

#include <cstdint>
#include <functional>

namespace display::kit {

// A keymap as the Latin fallback needs it: its layouts (X11's groups), its
// key codes, and each key's first-level keysym in a layout (0 where none).
struct KeymapLayouts {
    unsigned layouts = 0;
    unsigned min_key = 0, max_key = 0;
    std::function<std::uint32_t(unsigned layout, unsigned key)> first_level;
};

// The lower-case ASCII character a key gives in the keymap's first Latin
// layout (the first with a key for a..z), when the active layout gives no
// ASCII character there; 0 otherwise. Access keys and shortcuts are Latin
// letters, so a user of a Cyrillic or Greek layout types them on the keys
// that carry them in the Latin one, as GTK matches them.
char latin_character(const KeymapLayouts& keymap, unsigned active_layout, unsigned key);

}  // namespace display::kit
