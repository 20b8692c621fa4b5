#pragma once

#include <cstdint>
#include <optional>

// The desktop's word on how the system's parts look. Whoever hears it (a
// settings portal) tells the window system, which picks the colour scheme,
// tells every top-level window (WM_SYSCOLORCHANGE, WM_SETTINGCHANGE) and
// repaints everything, open menus and boxes too.
namespace window_system {

enum class ColourScheme { Light, Dark, HighContrastLight, HighContrastDark };

// An unset field leaves the display's own word (an X settings manager's
// theme) or the light default.
struct DesktopAppearance {
    std::optional<bool> dark;
    std::optional<bool> high_contrast;
    std::optional<std::uint32_t> accent;  // 0xRRGGBB, the highlight where it reads well

    bool operator==(const DesktopAppearance&) const = default;
};

void set_desktop_appearance(const DesktopAppearance& appearance);
ColourScheme current_colour_scheme();

}  // namespace window_system
