/*
 * Translates xkbcommon keysyms into the window system's key codes. key_code() weighs two keysyms
 * of the same key and picks the one to go by; lookup() converts a single keysym, by arithmetic for
 * contiguous ranges and by table for the rest. No state is kept, so the result depends on the
 * arguments alone.
 */
#include "wayland_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "display/keys.h"

namespace display::wayland {

namespace {

struct KeyEntry {
    std::uint32_t sym;
    unsigned key;
};

// Codes keys.h leaves unnamed have the values the window system's virtual keys give them.
constexpr KeyEntry key_table[] = {
    {XKB_KEY_BackSpace, key::Back},
    {XKB_KEY_Tab, key::Tab},
    {XKB_KEY_ISO_Left_Tab, key::Tab},
    {XKB_KEY_Return, key::Return},
    {XKB_KEY_KP_Enter, key::Return},
    {XKB_KEY_Shift_L, key::Shift},
    {XKB_KEY_Shift_R, key::Shift},
    {XKB_KEY_Control_L, key::Control},
    {XKB_KEY_Control_R, key::Control},
    {XKB_KEY_Alt_L, key::Menu},
    {XKB_KEY_Alt_R, key::Menu},
    {XKB_KEY_Meta_L, key::Menu},
    {XKB_KEY_Meta_R, key::Menu},
    {XKB_KEY_ISO_Level3_Shift, key::Menu},
    {XKB_KEY_Pause, 0x13},
    {XKB_KEY_Caps_Lock, 0x14},
    {XKB_KEY_Escape, key::Escape},
    {XKB_KEY_space, key::Space},
    {XKB_KEY_KP_Space, key::Space},
    {XKB_KEY_Prior, key::Prior},
    {XKB_KEY_KP_Prior, key::Prior},
    {XKB_KEY_Next, key::Next},
    {XKB_KEY_KP_Next, key::Next},
    {XKB_KEY_End, key::End},
    {XKB_KEY_KP_End, key::End},
    {XKB_KEY_Home, key::Home},
    {XKB_KEY_KP_Home, key::Home},
    {XKB_KEY_Left, key::Left},
    {XKB_KEY_KP_Left, key::Left},
    {XKB_KEY_Up, key::Up},
    {XKB_KEY_KP_Up, key::Up},
    {XKB_KEY_Right, key::Right},
    {XKB_KEY_KP_Right, key::Right},
    {XKB_KEY_Down, key::Down},
    {XKB_KEY_KP_Down, key::Down},
    {XKB_KEY_Print, 0x2C},
    {XKB_KEY_Insert, key::Insert},
    {XKB_KEY_KP_Insert, key::Insert},
    {XKB_KEY_Delete, key::Delete},
    {XKB_KEY_KP_Delete, key::Delete},
    {XKB_KEY_Super_L, 0x5B},
    {XKB_KEY_Super_R, 0x5C},
    {XKB_KEY_Menu, 0x5D},
    {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},
    {XKB_KEY_KP_Separator, 0x6C},
    {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},
    {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Num_Lock, 0x90},
    {XKB_KEY_Scroll_Lock, 0x91},
    // Punctuation by its place on a US keyboard.
    {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},
    {XKB_KEY_comma, 0xBC},
    {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},
    {XKB_KEY_slash, 0xBF},
    {XKB_KEY_grave, 0xC0},
    {XKB_KEY_bracketleft, 0xDB},
    {XKB_KEY_backslash, 0xDC},
    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},
};

// 0 doubles as "not found", so no table entry may carry it: key_code() would take it for a miss
// and try the other keysym. Small letters fold to the capital's code, so q and Q both give 0x51.
unsigned lookup(std::uint32_t sym) {
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return sym - XKB_KEY_a + 'A';
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return sym;
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return sym;
    // The digits' keysyms are consecutive, so the offset carries over: XKB_KEY_KP_7 gives 0x60 + 7
    // = 0x67, distinct from 0x37 for the main row's 7.
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return 0x60 + (sym - XKB_KEY_KP_0);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return key::F1 + (sym - XKB_KEY_F1);
    for (const KeyEntry& e : key_table)
        if (e.sym == sym) return e.key;
    return 0;
}

}  // namespace

// Keypad 7 comes in as KP_7 with Num Lock on and gives 0x67, as KP_Home with it off and gives
// key::Home; base alone could not tell the two apart.
unsigned key_code(std::uint32_t looked_up, std::uint32_t base) {
    // Letters by their base keysym: with Caps Lock or Shift the looked-up one
    // is the capital, with some layouts a different letter altogether.
    if ((base >= XKB_KEY_a && base <= XKB_KEY_z) || (base >= XKB_KEY_A && base <= XKB_KEY_Z))
        return lookup(base);
    // Keypad keys by what Num Lock makes of them.
    if (unsigned k = lookup(looked_up)) return k;
    // Reached when the modifiers made a keysym without a code: Shift+1 on a US layout looks up
    // exclam, which misses, and the base keysym then gives 0x31.
    return lookup(base);
}

}  // namespace display::wayland
