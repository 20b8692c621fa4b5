// The one keysym table of the X11 and Wayland back ends. Its values are
// checked against both libraries' names for them, so a wrong number in the
// table, or a library that numbers a key otherwise, shows here.
#include "display/kit/keysyms.h"

#include <gtest/gtest.h>

#include "keysym_cases.h"

#ifdef QUORLIN_TEST_HAVE_X11
#include <X11/Xlib.h>
#endif
#ifdef QUORLIN_TEST_HAVE_XKBCOMMON
#include <xkbcommon/xkbcommon.h>
#endif

namespace {

using display::kit::key_code;
namespace key = display::key;

std::uint32_t keysym_of(const char* name) {
    std::uint32_t sym = 0;
#ifdef QUORLIN_TEST_HAVE_XKBCOMMON
    sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
#endif
#ifdef QUORLIN_TEST_HAVE_X11
    const auto x = static_cast<std::uint32_t>(XStringToKeysym(name));
    EXPECT_TRUE(sym == 0 || sym == x) << name << ": X11 and xkbcommon differ";
    sym = x;
#endif
    EXPECT_NE(sym, 0u) << name << " has no keysym";
    return sym;
}

TEST(KitKeysyms, EachKeysymByNameInX11AndXkbcommonGivesItsKey) {
    for (const kit_test::NamedKey& k : kit_test::named_keys) {
        const std::uint32_t sym = keysym_of(k.keysym);
        EXPECT_EQ(key_code(sym, sym), k.key) << k.keysym;
    }
}

struct LevelCase {
    const char* looked_up;  // with the modifiers in effect
    const char* base;       // the key's first level
    unsigned key;
};

TEST(KitKeysyms, LettersGoByTheirBaseAndOtherKeysByWhatTheModifiersMakeOfThem) {
    const LevelCase cases[] = {
        {"A", "a", 'A'},                    // Shift or Caps Lock
        {"Cyrillic_ef", "a", 'A'},          // another layout's letter on the A key
        {"exclam", "1", '1'},               // Shift+1 is still the 1 key
        {"ISO_Left_Tab", "Tab", key::Tab},  // Shift+Tab
        {"Meta_L", "Alt_L", key::Menu},     // Shift+Alt
        {"KP_7", "KP_Home", 0x67},          // the keypad with Num Lock
        {"KP_1", "KP_End", 0x61},
        {"KP_End", "KP_End", key::End},  // and without
        {"KP_Up", "KP_Up", key::Up},
        {"dead_acute", "dead_acute", 0},
        {"dead_acute", "apostrophe", 0xDE},  // a dead key at level 2 names the key by its base
    };
    for (const LevelCase& c : cases)
        EXPECT_EQ(key_code(keysym_of(c.looked_up), keysym_of(c.base)), c.key)
            << c.looked_up << " / " << c.base;
    EXPECT_EQ(key_code(0, 0), 0u) << "NoSymbol";
}

}  // namespace
