/*
 * Chooses the palette everything is drawn with and tells windows when it changes.
 * appearance_changed combines the desktop's settings with the display's own preference into a
 * scheme, scheme_palette builds the colours and fits in the accent if text on it stays readable,
 * and the result is installed as the display's palette. system_colour and brush_colour read that
 * installed palette on each call, so they follow a change at once.
 */
#include "system_colours.h"

#include <utility>
#include <vector>

#include "display/backend.h"
#include "menu_loop.h"
#include "system_access.h"
#include "system_state.h"
#include "window_internals.h"
#include "window_objects.h"
#include "window_system/win_api.h"
#include "window_system/win_constants.h"

namespace window_system {

namespace {

// The light scheme is the Palette type's own default values.
constexpr display::Palette light{};

constexpr display::Palette dark{
    .window = 0x1E1E1E,
    .window_text = 0xFFFFFF,
    .face = 0x2B2B2B,
    .face_text = 0xF0F0F0,
    .gray_text = 0x9A9A9A,
    .highlight = 0x0063B1,
    .highlight_text = 0xFFFFFF,
    .shadow = 0x1A1A1A,
    .dark_shadow = 0x000000,
    .light = 0x505050,
    .active_caption = 0x1F3B5C,
    .inactive_caption = 0x3C3C3C,
    .caption_text = 0xFFFFFF,
    .frame = 0x707070,
};

// Edges are plain lines of the text's colour: a bevel's greys are what high
// contrast does without.
constexpr display::Palette high_contrast_light{
    .window = 0xFFFFFF,
    .window_text = 0x000000,
    .face = 0xFFFFFF,
    .face_text = 0x000000,
    .gray_text = 0x600000,
    .highlight = 0x37006E,
    .highlight_text = 0xFFFFFF,
    .shadow = 0x000000,
    .dark_shadow = 0x000000,
    .light = 0x000000,
    .active_caption = 0x37006E,
    .inactive_caption = 0x4A4A4A,
    .caption_text = 0xFFFFFF,
    .frame = 0x000000,
};

constexpr display::Palette high_contrast_dark{
    .window = 0x000000,
    .window_text = 0xFFFFFF,
    .face = 0x000000,
    .face_text = 0xFFFFFF,
    .gray_text = 0x3FF23F,
    .highlight = 0x1AEBFF,
    .highlight_text = 0x000000,
    .shadow = 0xFFFFFF,
    .dark_shadow = 0xFFFFFF,
    .light = 0xFFFFFF,
    .active_caption = 0x1AEBFF,
    .inactive_caption = 0xC0C0C0,
    .caption_text = 0x000000,
    .frame = 0xFFFFFF,
};

// The fifth root of a in (0, 1], by Newton's method from 1: it falls to the
// root and then stands still. std::pow was the executable's one call into
// libm besides rounding, and libm is not loaded for it.
double fifth_root(double a) {
    // Each step from above the root lands on or above it, so the first step that fails to fall
    // marks the limit of the precision. a must not be 0; linear() calls this only above its
    // threshold, where x * x is at least about 0.008.
    for (double y = 1.0;;) {
        const double next = (4.0 * y + a / (y * y * y * y)) / 5.0;
        if (next >= y) return y;
        y = next;
    }
}

// Undoes the sRGB curve for one channel, 0 to 255, giving 0 to 1. Channel 10 (0.039) still takes
// the straight part, channel 11 (0.043) the power.
double linear(unsigned channel) {
    double c = channel / 255.0;
    if (c <= 0.04045) return c / 12.92;
    // x to the power 2.4 is x squared times the fifth root of that.
    const double x = (c + 0.055) / 1.055;
    return x * x * fifth_root(x * x);
}

// Colours are 0xRRGGBB. The weights add up to 1, so white gives 1 and black 0.
double luminance(display::Rgb rgb) {
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

// desktop is what was last handed in; scheme and accent are what appearance_changed last made of
// it. This lives outside the per-display state, so the settings carry over to a new display.
struct Appearance {
    DesktopAppearance desktop;
    ColourScheme scheme = ColourScheme::Light;
    std::optional<display::Rgb> accent;
};

Appearance& appearance() {
    static Appearance a;
    return a;
}

}  // namespace

double contrast_ratio(display::Rgb a, display::Rgb b) {
    double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Black and
    // white give 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

double required_contrast(ColourScheme scheme) {
    return scheme == ColourScheme::HighContrastLight || scheme == ColourScheme::HighContrastDark
               ? 7.0
               : 4.5;
}

display::Palette scheme_palette(ColourScheme scheme, std::optional<display::Rgb> accent) {
    display::Palette p;
    switch (scheme) {
        case ColourScheme::Light:
            p = light;
            break;
        case ColourScheme::Dark:
            p = dark;
            break;
        case ColourScheme::HighContrastLight:
            p = high_contrast_light;
            break;
        case ColourScheme::HighContrastDark:
            p = high_contrast_dark;
            break;
    }
    if (accent) {
        // Drops anything above the 24 colour bits, which would otherwise end up in the palette and
        // upset its comparison.
        display::Rgb colour = *accent & 0xFFFFFF;
        display::Rgb text = contrast_ratio(colour, 0x000000) >= contrast_ratio(colour, 0xFFFFFF)
                                ? 0x000000
                                : 0xFFFFFF;
        // The ratios against black and white multiply to 21, so the better one is at least about
        // 4.58: the ordinary schemes take any accent, and only high contrast can refuse one. Grey
        // 0x808080 reaches about 5.3 with black text, enough for 4.5 but not for 7, where the
        // scheme's own highlight stays.
        if (contrast_ratio(colour, text) >= required_contrast(scheme)) {
            p.highlight = colour;
            p.highlight_text = text;
        }
    }
    return p;
}

display::Rgb system_colour(int index) {
    const display::Palette& p = display::palette();
    switch (index) {
        case COLOR_WINDOW:
            return p.window;
        case COLOR_WINDOWTEXT:
            return p.window_text;
        case COLOR_MENU:
        case COLOR_BTNFACE:
            return p.face;
        case COLOR_MENUTEXT:
        case COLOR_BTNTEXT:
            return p.face_text;
        case COLOR_GRAYTEXT:
            return p.gray_text;
        case COLOR_HIGHLIGHT:
            return p.highlight;
        case COLOR_HIGHLIGHTTEXT:
            return p.highlight_text;
        case COLOR_ACTIVECAPTION:
            return p.active_caption;
        case COLOR_INACTIVECAPTION:
            return p.inactive_caption;
        case COLOR_CAPTIONTEXT:
            return p.caption_text;
        case COLOR_WINDOWFRAME:
            return p.frame;
        case COLOR_BTNSHADOW:
            return p.shadow;
        case COLOR_BTNHIGHLIGHT:
            return p.light;
        case COLOR_3DDKSHADOW:
            return p.dark_shadow;
        // An index not listed gets the face colour rather than an error.
        default:
            return p.face;
    }
}

bool brush_colour(HBRUSH brush, display::Rgb& colour) {
    auto value = reinterpret_cast<UINT_PTR>(brush);
    // Only the small COLOR_* + 1 values count as brushes: 6 gives COLOR_WINDOW, which is 5. Null
    // and anything above 31 fail and leave colour untouched.
    if (value == 0 || value > 31) return false;
    colour = system_colour(static_cast<int>(value) - 1);
    return true;
}

void appearance_changed() {
    Appearance& a = appearance();
    std::optional<bool> display_dark;
    if (backend()) display_dark = backend()->desktop_prefers_dark();
    // The desktop's setting decides if there is one, then the display's preference, and light if
    // neither says.
    const bool dark_wanted = a.desktop.dark.value_or(display_dark.value_or(false));
    const bool contrast = a.desktop.high_contrast.value_or(false);
    const ColourScheme scheme =
        contrast ? (dark_wanted ? ColourScheme::HighContrastDark : ColourScheme::HighContrastLight)
                 : (dark_wanted ? ColourScheme::Dark : ColourScheme::Light);
    std::optional<display::Rgb> accent;
    if (a.desktop.accent) accent = *a.desktop.accent;
    const display::Palette next = scheme_palette(scheme, accent);
    // Has to be worked out before a.scheme is overwritten. Dark to high contrast dark counts as a
    // change; high contrast light to high contrast dark does not.
    const bool contrast_changed =
        (scheme == ColourScheme::HighContrastLight || scheme == ColourScheme::HighContrastDark) !=
        (a.scheme == ColourScheme::HighContrastLight || a.scheme == ColourScheme::HighContrastDark);
    a.scheme = scheme;
    a.accent = accent;
    // The scheme and accent are already stored, so current_colour_scheme is right even when the
    // colours come out the same and nobody needs telling.
    if (next == display::palette()) return;
    // Installed before any message goes out, so handlers that ask for system colours get the new
    // ones.
    display::set_palette(next);
    if (!backend()) return;
    // Handles are collected first because the handlers run application code that may create or
    // destroy windows during the sends; each is looked up again before its message.
    std::vector<HWND> tops;
    for (std::uintptr_t h : state().windows.handles()) {
        Window* w = state().windows.find(h);
        if (w && is_top_level(*w)) tops.push_back(w->handle);
    }
    // As the desktop's own toolkit tells its windows: the colours first, then
    // which setting it was.
    static const char colour_set[] = "ImmersiveColorSet";
    for (HWND h : tops)
        if (find_window(h)) SendMessageA(h, WM_SYSCOLORCHANGE, 0, 0);
    for (HWND h : tops)
        if (find_window(h))
            SendMessageA(h, WM_SETTINGCHANGE, contrast_changed ? SPI_SETHIGHCONTRAST : 0,
                         reinterpret_cast<LPARAM>(colour_set));
    // Goes through the windows as they are after the handlers ran, children included, not just the
    // top-level ones told above.
    state().windows.for_each([](std::uintptr_t, const Window& w) {
        invalidate_window(const_cast<Window&>(w), nullptr, true, true);
    });
    menu_repaint();
}

// Replaces the earlier settings as a whole: a field left unset falls back to the display's
// preference or the default.
void set_desktop_appearance(const DesktopAppearance& desktop) {
    appearance().desktop = desktop;
    appearance_changed();
}

ColourScheme current_colour_scheme() {
    return appearance().scheme;
}

}  // namespace window_system
