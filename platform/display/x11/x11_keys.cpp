#include "x11_keys.h"

#include <X11/keysym.h>

#include "display/keys.h"
#include "x11_calls.h"
#include "x11_text.h"

namespace display::x11 {

namespace {

struct KeyEntry {
    KeySym sym;
    unsigned key;
};

// Codes keys.h leaves unnamed have the values the window system's virtual keys give them.
constexpr KeyEntry key_table[] = {
    {XK_BackSpace, key::Back},
    {XK_Tab, key::Tab},
    {XK_ISO_Left_Tab, key::Tab},
    {XK_Return, key::Return},
    {XK_KP_Enter, key::Return},
    {XK_Shift_L, key::Shift},
    {XK_Shift_R, key::Shift},
    {XK_Control_L, key::Control},
    {XK_Control_R, key::Control},
    {XK_Alt_L, key::Menu},
    {XK_Alt_R, key::Menu},
    {XK_Meta_L, key::Menu},
    {XK_Meta_R, key::Menu},
    {XK_ISO_Level3_Shift, key::Menu},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, key::Escape},
    {XK_space, key::Space},
    {XK_KP_Space, key::Space},
    {XK_Prior, key::Prior},
    {XK_KP_Prior, key::Prior},
    {XK_Next, key::Next},
    {XK_KP_Next, key::Next},
    {XK_End, key::End},
    {XK_KP_End, key::End},
    {XK_Home, key::Home},
    {XK_KP_Home, key::Home},
    {XK_Left, key::Left},
    {XK_KP_Left, key::Left},
    {XK_Up, key::Up},
    {XK_KP_Up, key::Up},
    {XK_Right, key::Right},
    {XK_KP_Right, key::Right},
    {XK_Down, key::Down},
    {XK_KP_Down, key::Down},
    {XK_Print, 0x2C},
    {XK_Insert, key::Insert},
    {XK_KP_Insert, key::Insert},
    {XK_Delete, key::Delete},
    {XK_KP_Delete, key::Delete},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    // Punctuation by its place on a US keyboard.
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
};

unsigned lookup(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<unsigned>(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z) return static_cast<unsigned>(sym);
    if (sym >= XK_0 && sym <= XK_9) return static_cast<unsigned>(sym);
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<unsigned>(0x60 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<unsigned>(key::F1 + (sym - XK_F1));
    for (const KeyEntry& e : key_table)
        if (e.sym == sym) return e.key;
    return 0;
}

}  // namespace

unsigned key_code(KeySym looked_up, KeySym base) {
    // Letters by their base keysym: with Caps Lock or Shift the looked-up one
    // is the capital, with some layouts a different letter altogether.
    if ((base >= XK_a && base <= XK_z) || (base >= XK_A && base <= XK_Z)) return lookup(base);
    // Keypad keys by what Num Lock makes of them.
    if (unsigned k = lookup(looked_up)) return k;
    return lookup(base);
}

std::string key_text(const char* latin1, int length, KeySym looked_up) {
    std::string out;
    if (length > 0) {
        for (int i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(latin1[i]);
            if (c == 0x7F) continue;  // Delete is a key, not a character
            append_utf8(out, c);
        }
        return out;
    }
    // Keysyms 0x01000000 + code point name Unicode characters directly.
    if (looked_up >= 0x01000100 && looked_up <= 0x0110FFFF) {
        unsigned long c = looked_up - 0x01000000;
        if (c < 0xD800 || c > 0xDFFF) append_utf8(out, c);
    } else if (looked_up == XK_EuroSign) {
        append_utf8(out, 0x20AC);
    }
    return out;
}

}  // namespace display::x11
