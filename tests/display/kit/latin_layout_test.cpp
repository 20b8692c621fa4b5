/*
 * Checks which Latin letter a key stands for when the active layout types none. Small tables of
 * keysyms take the place of a real keymap, and keymap() offers them through the callback that
 * latin_character() reads.
 */
#include "display/kit/latin_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using display::kit::KeymapLayouts;

// Three keys, as the F, N and 1 keys of a keyboard, in named layouts.
constexpr unsigned key_f = 41, key_n = 57, key_1 = 10;
const std::map<std::string, std::map<unsigned, std::uint32_t>> layouts = {
    {"us", {{key_f, 'f'}, {key_n, 'n'}, {key_1, '1'}}},
    {"de", {{key_f, 'f'}, {key_n, 'n'}, {key_1, '1'}}},
    // Cyrillic_a, Cyrillic_te; the digits stay.
    {"ru", {{key_f, 0x6c1}, {key_n, 0x6d4}, {key_1, '1'}}},
    // Greek_phi, Greek_nu.
    {"gr", {{key_f, 0x7f6}, {key_n, 0x7ed}, {key_1, '1'}}},
};

KeymapLayouts keymap(std::vector<std::string> names) {
    KeymapLayouts k;
    k.layouts = static_cast<unsigned>(names.size());
    k.min_key = 8;
    k.max_key = 255;
    // The names are captured by copy because the callback outlives this function's parameter. A
    // layout out of range or a key not in the table gives 0, no keysym, but an unknown layout name
    // throws.
    k.first_level = [names](unsigned layout, unsigned key) -> std::uint32_t {
        if (layout >= names.size()) return 0;
        const auto& keys = layouts.at(names[layout]);
        auto it = keys.find(key);
        return it == keys.end() ? 0 : it->second;
    };
    return k;
}

struct LatinCase {
    const char* what;
    std::vector<std::string> layouts;
    unsigned active;
    unsigned key;
    // 0 where no letter is to be supplied.
    char latin;
};

// For {"ru", "gr", "de"} with key_n, Russian gives 0x6d4 and Greek 0x7ed, so the 'n' comes from
// the German layout.
TEST(LatinLayout, AKeyOfANonLatinLayoutHasTheLetterOfTheFirstLatinOne) {
    const LatinCase cases[] = {
        {"Russian active, US second", {"ru", "us"}, 0, key_f, 'f'},
        {"the same for another key", {"ru", "us"}, 0, key_n, 'n'},
        {"US active: the typed letter is Latin already", {"ru", "us"}, 1, key_f, 0},
        {"US first, Russian active", {"us", "ru"}, 1, key_f, 'f'},
        {"a key that types ASCII in Russian too", {"ru", "us"}, 0, key_1, 0},
        {"Russian alone has no Latin layout", {"ru"}, 0, key_f, 0},
        {"Greek is passed over for the first Latin one", {"ru", "gr", "de"}, 0, key_n, 'n'},
        {"US alone", {"us"}, 0, key_f, 0},
    };
    for (const LatinCase& c : cases)
        EXPECT_EQ(display::kit::latin_character(keymap(c.layouts), c.active, c.key), c.latin)
            << c.what;
}

}  // namespace
