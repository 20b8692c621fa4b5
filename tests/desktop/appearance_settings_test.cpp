// The settings portal's appearance keys as values, without a bus.
#include "appearance_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace desktop {
namespace {

using window_system::DesktopAppearance;

// Leaves the colour channels at their defaults; the cases use it both for proper values and as the
// wrong kind of value for a colour key.
SettingValue number(std::uint32_t n) {
    SettingValue v;
    v.number = n;
    return v;
}

SettingValue colour(double r, double g, double b) {
    SettingValue v;
    v.red = r;
    v.green = g;
    v.blue = b;
    return v;
}

TEST(AppearanceSettings, EachKeyAndValueAsThePortalDefinesThem) {
    struct Case {
        const char* name;
        const char* key;
        SettingValue value;
        DesktopAppearance expected;
    };
    // Starts from a default appearance and sets one field, so that comparing with it also shows
    // that the other fields were left alone.
    auto with = [](auto field, auto v) {
        DesktopAppearance a;
        a.*field = v;
        return a;
    };
    using A = DesktopAppearance;
    // Channels run from 0 to 1 and become bytes in red, green, blue order: 1.0 gives FF, 0.5 is
    // 127.5 and rounds up to 80, and 1.0 / 255 gives 01.
    const Case cases[] = {
        {"no preference", "color-scheme", number(0), {}},
        {"prefer dark", "color-scheme", number(1), with(&A::dark, true)},
        {"prefer light", "color-scheme", number(2), with(&A::dark, false)},
        {"a scheme from a later version", "color-scheme", number(7), {}},
        {"a scheme that is no number", "color-scheme", colour(0, 0, 0), {}},
        {"normal contrast", "contrast", number(0), {}},
        {"high contrast", "contrast", number(1), with(&A::high_contrast, true)},
        {"contrast from a later version", "contrast", number(2), {}},
        {"an accent", "accent-color", colour(1.0, 0.5, 0.0),
         with(&A::accent, std::uint32_t{0xFF8000})},
        {"an accent's edges", "accent-color", colour(0.0, 1.0, 1.0 / 255),
         with(&A::accent, std::uint32_t{0x00FF01})},
        // Out of range means unset, as the portal says.
        {"no accent", "accent-color", colour(-1, -1, -1), {}},
        {"one channel past the range", "accent-color", colour(0.2, 1.5, 0.2), {}},
        {"not a number", "accent-color", colour(std::nan(""), 0.0, 0.0), {}},
        {"an accent that is a number", "accent-color", number(1), {}},
    };
    for (const Case& c : cases) {
        DesktopAppearance a;
        // The result tells whether the key is known, not whether the value could be used: an
        // out-of-range accent still returns true and leaves the field unset.
        EXPECT_TRUE(apply_setting(c.key, c.value, a)) << c.name;
        EXPECT_EQ(a, c.expected) << c.name;
    }
}

TEST(AppearanceSettings, AKeyOnlyTouchesItsOwnFieldAndUnknownKeysNothing) {
    DesktopAppearance a;
    ASSERT_TRUE(apply_setting("color-scheme", number(1), a));
    ASSERT_TRUE(apply_setting("contrast", number(1), a));
    ASSERT_TRUE(apply_setting("accent-color", colour(0, 0, 1), a));
    // All three fields are set by now, so an unknown key that cleared or changed one of them would
    // show up against this copy.
    const DesktopAppearance all = a;
    EXPECT_FALSE(apply_setting("reduced-motion", number(1), a));
    EXPECT_FALSE(apply_setting("", number(0), a));
    EXPECT_EQ(a, all);
    // Dark going back to no preference leaves contrast and accent alone.
    ASSERT_TRUE(apply_setting("color-scheme", number(0), a));
    EXPECT_FALSE(a.dark);
    EXPECT_EQ(a.high_contrast, true);
    // Blue alone at 1 fills the lowest byte, and it is still there after the scheme was reset.
    EXPECT_EQ(a.accent, 0x0000FFu);
}

}  // namespace
}  // namespace desktop
