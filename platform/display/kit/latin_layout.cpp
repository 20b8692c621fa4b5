/*
 * Looks a key up in the other layouts of a keymap when the active one gives no ASCII character,
 * stopping at the first that has a Latin letter.
 */
#include "display/kit/latin_layout.h"

namespace display::kit {

namespace {

// Keysyms 0x20..0x7E are the ASCII characters themselves.
bool is_ascii(std::uint32_t keysym) {
    return keysym >= 0x20 && keysym < 0x7F;
}

bool is_latin_layout(const KeymapLayouts& keymap, unsigned layout) {
    for (unsigned key = keymap.min_key; key <= keymap.max_key && key >= keymap.min_key; ++key) {
        const std::uint32_t sym = keymap.first_level(layout, key);
        if (sym >= 'a' && sym <= 'z') return true;
    }
    return false;
}

}  // namespace

char latin_character(const KeymapLayouts& keymap, unsigned active_layout, unsigned key) {
    // An empty first_level would throw when called, so it is tested first.
    if (!keymap.first_level || is_ascii(keymap.first_level(active_layout, key))) return 0;
    for (unsigned layout = 0; layout < keymap.layouts; ++layout) {
        if (layout == active_layout || !is_latin_layout(keymap, layout)) continue;
        std::uint32_t sym = keymap.first_level(layout, key);
        // The first Latin layout decides: a key without ASCII there yields 0, and later layouts
        // are not tried.
        if (!is_ascii(sym)) return 0;
        if (sym >= 'A' && sym <= 'Z') sym += 'a' - 'A';
        return static_cast<char>(sym);
    }
    return 0;
}

}  // namespace display::kit
