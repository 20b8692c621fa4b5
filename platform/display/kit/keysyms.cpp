#include "display/kit/keysyms.h"

#include "display/keys.h"

namespace display::kit {

namespace {

struct KeyEntry {
    std::uint32_t sym;
    unsigned key;
};

// Keysyms by value, named as <X11/keysymdef.h> and xkbcommon name them. Codes
// keys.h leaves unnamed have the values the window system's virtual keys give them.
constexpr KeyEntry key_table[] = {
    {0xff08, key::Back},     // BackSpace
    {0xff09, key::Tab},      // Tab
    {0xfe20, key::Tab},      // ISO_Left_Tab (Shift+Tab)
    {0xff0d, key::Return},   // Return
    {0xff8d, key::Return},   // KP_Enter
    {0xffe1, key::Shift},    // Shift_L
    {0xffe2, key::Shift},    // Shift_R
    {0xffe3, key::Control},  // Control_L
    {0xffe4, key::Control},  // Control_R
    {0xffe9, key::Menu},     // Alt_L
    {0xffea, key::Menu},     // Alt_R
    {0xffe7, key::Menu},     // Meta_L
    {0xffe8, key::Menu},     // Meta_R
    {0xfe03, key::Menu},     // ISO_Level3_Shift (AltGr)
    {0xff13, 0x13},          // Pause
    {0xffe5, 0x14},          // Caps_Lock
    {0xff1b, key::Escape},   // Escape
    {0x0020, key::Space},    // space
    {0xff80, key::Space},    // KP_Space
    {0xff55, key::Prior},    // Prior
    {0xff9a, key::Prior},    // KP_Prior
    {0xff56, key::Next},     // Next
    {0xff9b, key::Next},     // KP_Next
    {0xff57, key::End},      // End
    {0xff9c, key::End},      // KP_End
    {0xff50, key::Home},     // Home
    {0xff95, key::Home},     // KP_Home
    {0xff51, key::Left},     // Left
    {0xff96, key::Left},     // KP_Left
    {0xff52, key::Up},       // Up
    {0xff97, key::Up},       // KP_Up
    {0xff53, key::Right},    // Right
    {0xff98, key::Right},    // KP_Right
    {0xff54, key::Down},     // Down
    {0xff99, key::Down},     // KP_Down
    {0xff61, 0x2C},          // Print
    {0xff63, key::Insert},   // Insert
    {0xff9e, key::Insert},   // KP_Insert
    {0xffff, key::Delete},   // Delete
    {0xff9f, key::Delete},   // KP_Delete
    {0xffeb, 0x5B},          // Super_L
    {0xffec, 0x5C},          // Super_R
    {0xff67, 0x5D},          // Menu
    {0xffaa, 0x6A},          // KP_Multiply
    {0xffab, 0x6B},          // KP_Add
    {0xffac, 0x6C},          // KP_Separator
    {0xffad, 0x6D},          // KP_Subtract
    {0xffae, 0x6E},          // KP_Decimal
    {0xffaf, 0x6F},          // KP_Divide
    {0xff7f, 0x90},          // Num_Lock
    {0xff14, 0x91},          // Scroll_Lock
    // Punctuation by its place on a US keyboard.
    {0x003b, 0xBA},  // semicolon
    {0x003d, 0xBB},  // equal
    {0x002c, 0xBC},  // comma
    {0x002d, 0xBD},  // minus
    {0x002e, 0xBE},  // period
    {0x002f, 0xBF},  // slash
    {0x0060, 0xC0},  // grave
    {0x005b, 0xDB},  // bracketleft
    {0x005c, 0xDC},  // backslash
    {0x005d, 0xDD},  // bracketright
    {0x0027, 0xDE},  // apostrophe
};

constexpr std::uint32_t kp_0 = 0xffb0, kp_9 = 0xffb9;
constexpr std::uint32_t f1 = 0xffbe, f24 = 0xffd5;

bool is_letter(std::uint32_t sym) {
    return (sym >= 'a' && sym <= 'z') || (sym >= 'A' && sym <= 'Z');
}

unsigned lookup(std::uint32_t sym) {
    if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
    if (sym >= 'A' && sym <= 'Z') return sym;
    if (sym >= '0' && sym <= '9') return sym;
    if (sym >= kp_0 && sym <= kp_9) return 0x60 + (sym - kp_0);
    if (sym >= f1 && sym <= f24) return key::F1 + (sym - f1);
    for (const KeyEntry& e : key_table)
        if (e.sym == sym) return e.key;
    return 0;
}

}  // namespace

unsigned key_code(std::uint32_t looked_up, std::uint32_t base) {
    // Letters by their base keysym: with Caps Lock or Shift the looked-up one
    // is the capital, with some layouts a different letter altogether.
    if (is_letter(base)) return lookup(base);
    // Keypad keys by what Num Lock makes of them.
    if (unsigned k = lookup(looked_up)) return k;
    return lookup(base);
}

}  // namespace display::kit
