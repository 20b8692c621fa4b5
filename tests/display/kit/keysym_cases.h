#pragma once

#include "display/keys.h"

// Keys as the window system names them, by their keysyms' names in X11 and
// xkbcommon, shared by the kit's table test and the back ends' key tests.
namespace kit_test {

struct NamedKey {
    const char* keysym;
    unsigned key;
};

namespace key = display::key;

inline constexpr NamedKey named_keys[] = {
    {"a", 'A'},
    {"z", 'Z'},
    {"A", 'A'},
    {"Z", 'Z'},
    {"0", '0'},
    {"9", '9'},
    {"F1", key::F1},
    {"F4", key::F4},
    {"F10", key::F10},
    {"F12", key::F12},
    {"F24", key::F1 + 23},
    {"KP_0", 0x60},
    {"KP_9", 0x69},
    {"BackSpace", key::Back},
    {"Tab", key::Tab},
    {"ISO_Left_Tab", key::Tab},
    {"Return", key::Return},
    {"KP_Enter", key::Return},
    {"Shift_L", key::Shift},
    {"Shift_R", key::Shift},
    {"Control_L", key::Control},
    {"Control_R", key::Control},
    {"Alt_L", key::Menu},
    {"Alt_R", key::Menu},
    {"Meta_L", key::Menu},
    {"Meta_R", key::Menu},
    {"ISO_Level3_Shift", key::Menu},
    {"Pause", 0x13},
    {"Caps_Lock", 0x14},
    {"Escape", key::Escape},
    {"space", key::Space},
    {"KP_Space", key::Space},
    {"Prior", key::Prior},
    {"KP_Prior", key::Prior},
    {"Next", key::Next},
    {"KP_Next", key::Next},
    {"End", key::End},
    {"KP_End", key::End},
    {"Home", key::Home},
    {"KP_Home", key::Home},
    {"Left", key::Left},
    {"KP_Left", key::Left},
    {"Up", key::Up},
    {"KP_Up", key::Up},
    {"Right", key::Right},
    {"KP_Right", key::Right},
    {"Down", key::Down},
    {"KP_Down", key::Down},
    {"Print", 0x2C},
    {"Insert", key::Insert},
    {"KP_Insert", key::Insert},
    {"Delete", key::Delete},
    {"KP_Delete", key::Delete},
    {"Super_L", 0x5B},
    {"Super_R", 0x5C},
    {"Menu", 0x5D},
    {"KP_Multiply", 0x6A},
    {"KP_Add", 0x6B},
    {"KP_Separator", 0x6C},
    {"KP_Subtract", 0x6D},
    {"KP_Decimal", 0x6E},
    {"KP_Divide", 0x6F},
    {"Num_Lock", 0x90},
    {"Scroll_Lock", 0x91},
    {"semicolon", 0xBA},
    {"equal", 0xBB},
    {"comma", 0xBC},
    {"minus", 0xBD},
    {"period", 0xBE},
    {"slash", 0xBF},
    {"grave", 0xC0},
    {"bracketleft", 0xDB},
    {"backslash", 0xDC},
    {"bracketright", 0xDD},
    {"apostrophe", 0xDE},
    // Keys the window system has no code for.
    {"dead_acute", 0},
    {"exclam", 0},
    {"eacute", 0},
    {"Cyrillic_ef", 0},
    {"EuroSign", 0},
    {"F25", 0},
    {"XF86AudioMute", 0},
};

}  // namespace kit_test

#include <linux/input-event-codes.h>

namespace kit_test {

// Keys of a US keyboard (as xkeyboard-config's "us" maps them, Num Lock off)
// by their evdev codes, what the keymap makes of each and the key the
// window system gets: typed on a real server or compositor, both back ends
// must report the same. The lock keys are left out; they would change what
// the next rows type.
struct PressedKey {
    unsigned evdev;
    const char* keysym;
    unsigned key;
};

inline constexpr PressedKey us_keyboard[] = {
    {KEY_ESC, "Escape", key::Escape},
    {KEY_F1, "F1", key::F1},
    {KEY_F10, "F10", key::F10},
    {KEY_F12, "F12", key::F12},
    {KEY_1, "1", '1'},
    {KEY_0, "0", '0'},
    {KEY_MINUS, "minus", 0xBD},
    {KEY_EQUAL, "equal", 0xBB},
    {KEY_BACKSPACE, "BackSpace", key::Back},
    {KEY_TAB, "Tab", key::Tab},
    {KEY_Q, "q", 'Q'},
    {KEY_LEFTBRACE, "bracketleft", 0xDB},
    {KEY_RIGHTBRACE, "bracketright", 0xDD},
    {KEY_ENTER, "Return", key::Return},
    {KEY_A, "a", 'A'},
    {KEY_SEMICOLON, "semicolon", 0xBA},
    {KEY_APOSTROPHE, "apostrophe", 0xDE},
    {KEY_GRAVE, "grave", 0xC0},
    {KEY_BACKSLASH, "backslash", 0xDC},
    {KEY_Z, "z", 'Z'},
    {KEY_COMMA, "comma", 0xBC},
    {KEY_DOT, "period", 0xBE},
    {KEY_SLASH, "slash", 0xBF},
    {KEY_SPACE, "space", key::Space},
    {KEY_102ND, "less", 0},  // no code of its own; it still types '<'
    {KEY_LEFTSHIFT, "Shift_L", key::Shift},
    {KEY_RIGHTSHIFT, "Shift_R", key::Shift},
    {KEY_LEFTCTRL, "Control_L", key::Control},
    {KEY_RIGHTCTRL, "Control_R", key::Control},
    {KEY_LEFTALT, "Alt_L", key::Menu},
    {KEY_RIGHTALT, "Alt_R", key::Menu},
    {KEY_LEFTMETA, "Super_L", 0x5B},
    {KEY_RIGHTMETA, "Super_R", 0x5C},
    {KEY_COMPOSE, "Menu", 0x5D},
    {KEY_SYSRQ, "Print", 0x2C},
    {KEY_PAUSE, "Pause", 0x13},
    {KEY_INSERT, "Insert", key::Insert},
    {KEY_DELETE, "Delete", key::Delete},
    {KEY_HOME, "Home", key::Home},
    {KEY_END, "End", key::End},
    {KEY_PAGEUP, "Prior", key::Prior},
    {KEY_PAGEDOWN, "Next", key::Next},
    {KEY_LEFT, "Left", key::Left},
    {KEY_UP, "Up", key::Up},
    {KEY_RIGHT, "Right", key::Right},
    {KEY_DOWN, "Down", key::Down},
    {KEY_KPENTER, "KP_Enter", key::Return},
    {KEY_KP7, "KP_Home", key::Home},
    {KEY_KP8, "KP_Up", key::Up},
    {KEY_KP3, "KP_Next", key::Next},
    {KEY_KP0, "KP_Insert", key::Insert},
    {KEY_KPDOT, "KP_Delete", key::Delete},
    {KEY_KPASTERISK, "KP_Multiply", 0x6A},
    {KEY_KPPLUS, "KP_Add", 0x6B},
    {KEY_KPMINUS, "KP_Subtract", 0x6D},
    {KEY_KPSLASH, "KP_Divide", 0x6F},
};

}  // namespace kit_test
