#include "appearance_settings.h"

namespace desktop {

namespace {

std::optional<std::uint32_t> channel(std::optional<double> v) {
    // NaN fails both comparisons.
    if (!v || !(*v >= 0.0 && *v <= 1.0)) return std::nullopt;
    // To the nearest, a half up, as std::lround would, which is in libm,
    // and libm is not linked for this one call.
    const double x = *v * 255.0;
    const auto whole = static_cast<std::uint32_t>(x);
    return x - whole >= 0.5 ? whole + 1 : whole;
}

}  // namespace

bool apply_setting(std::string_view key, const SettingValue& value,
                   window_system::DesktopAppearance& appearance) {
    if (key == "color-scheme") {
        // 0 no preference, 1 prefer dark, 2 prefer light.
        appearance.dark.reset();
        if (value.number == 1u) appearance.dark = true;
        if (value.number == 2u) appearance.dark = false;
        return true;
    }
    if (key == "contrast") {
        appearance.high_contrast.reset();
        if (value.number == 1u) appearance.high_contrast = true;
        return true;
    }
    if (key == "accent-color") {
        appearance.accent.reset();
        auto r = channel(value.red), g = channel(value.green), b = channel(value.blue);
        // All three channels count or none does: 1.0, 0.5 and 0.0 become 255, 128 and 0 and pack
        // to 0xff8000.
        if (r && g && b) appearance.accent = (*r << 16) | (*g << 8) | *b;
        return true;
    }
    return false;
}

}  // namespace desktop
