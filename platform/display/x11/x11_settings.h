#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace display::x11 {

// The desktop's choices for the user-interface font. An unset field leaves
// the back end's default (family, size) or fontconfig's own (the rest).
struct FontSettings {
    std::optional<std::string> family;  // a comma-separated list, as fonts are named
    std::optional<double> size;         // in points, or pixels when size_in_pixels
    bool size_in_pixels = false;
    std::optional<int> weight;  // FC_WEIGHT_*
    std::optional<int> slant;   // FC_SLANT_*
    std::optional<double> dpi;
    std::optional<bool> antialias;
    std::optional<bool> hinting;
    std::optional<int> hint_style;  // FC_HINT_*
    std::optional<int> rgba;        // FC_RGBA_*

    bool operator==(const FontSettings&) const = default;
};

// Where first has no value, second's counts.
FontSettings merge(const FontSettings& first, const FontSettings& second);

// XSETTINGS values by name: integers and strings; colours are left out.
using XSettings = std::map<std::string, std::variant<int, std::string>>;

// The _XSETTINGS_SETTINGS property as a manager writes it. Malformed data
// gives nullopt, never a read past its end.
std::optional<XSettings> parse_xsettings(std::string_view data);

// Gtk/FontName, Xft/DPI, Xft/Antialias, Xft/Hinting, Xft/HintStyle, Xft/RGBA.
FontSettings font_settings_from_xsettings(const XSettings& settings);

// Xft.dpi, Xft.antialias, Xft.hinting, Xft.hintstyle and Xft.rgba from a
// resource database as RESOURCE_MANAGER holds it; null reads as empty.
FontSettings font_settings_from_resources(const char* resources);

// Net/ThemeName: a theme whose name ends in "-dark" (Adwaita-dark) is dark;
// nullopt when the manager names none.
std::optional<bool> dark_from_xsettings(const XSettings& settings);

// A font description as desktops write it: "Family[,] [Style...] [Size[px]]",
// for example "DejaVu Serif Bold Italic 14" or "Cantarell 11".
void parse_font_name(std::string_view name, FontSettings& out);

}  // namespace display::x11
