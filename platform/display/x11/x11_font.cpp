#include "x11_font.h"

#include <algorithm>
#include <cstdlib>

#include "display/text/fontconfig_calls.h"
#include "x11_calls.h"

namespace display::x11 {

namespace {

// The point size of the system's own parts on a 96-DPI screen.
constexpr double ui_font_points = 9.0;
constexpr double default_dpi = 96.0;

bool plausible(double dpi) {
    return dpi >= 36.0 && dpi <= 960.0;
}

}  // namespace

std::optional<double> dpi_from_resources(const char* resources) {
    return font_settings_from_resources(resources).dpi;
}

double physical_dpi(Display* display, int screen) {
    int mm = DisplayHeightMM(display, screen);
    if (mm > 0) {
        double dpi = DisplayHeight(display, screen) * 25.4 / mm;
        if (plausible(dpi)) return dpi;
    }
    return default_dpi;
}

Font::~Font() {
    close();
}

bool Font::open(Display* display, int screen, const FontSettings& settings, std::string& error) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        error = "out of memory for a font pattern";
        return false;
    }
    // What chooses the face goes into the request; a list of families is
    // tried in its order, and sans-serif stays the last resort.
    const std::string families = settings.family.value_or("");
    for (std::size_t start = 0; start < families.size();) {
        std::size_t end = std::min(families.find(',', start), families.size());
        std::string family = families.substr(start, end - start);
        family.erase(0, family.find_first_not_of(' '));
        family.erase(family.find_last_not_of(' ') + 1);
        if (!family.empty())
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(family.c_str()));
        start = end + 1;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (settings.size && settings.size_in_pixels)
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, *settings.size);
    else
        FcPatternAddDouble(pattern, FC_SIZE, settings.size.value_or(ui_font_points));
    if (settings.weight) FcPatternAddInteger(pattern, FC_WEIGHT, *settings.weight);
    if (settings.slant) FcPatternAddInteger(pattern, FC_SLANT, *settings.slant);
    FcPatternAddDouble(pattern, FC_DPI, settings.dpi.value_or(default_dpi));
    FcResult result = FcResultNoMatch;
    FcPattern* match = XftFontMatch(display, screen, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        error = "no sans-serif font is installed (fontconfig found no match)";
        return false;
    }
    // How it is rendered is set on the match, after fontconfig's own
    // configuration has had its say: the desktop's setting is the user's.
    auto set_bool = [&](const char* object, std::optional<bool> value) {
        if (!value) return;
        FcPatternDel(match, object);
        FcPatternAddBool(match, object, *value ? FcTrue : FcFalse);
    };
    auto set_integer = [&](const char* object, std::optional<int> value) {
        if (!value) return;
        FcPatternDel(match, object);
        FcPatternAddInteger(match, object, *value);
    };
    set_bool(FC_ANTIALIAS, settings.antialias);
    set_bool(FC_HINTING, settings.hinting);
    set_integer(FC_HINT_STYLE, settings.hint_style);
    set_integer(FC_RGBA, settings.rgba);
    XftFont* font = XftFontOpenPattern(display, match);  // owns match from here on success
    if (!font) {
        FcPatternDestroy(match);
        error = "cannot open the user-interface font";
        return false;
    }
    close();
    m_font = font;
    m_display = display;
    m_warm = false;
    return true;
}

void Font::close() {
    if (m_font) {
        // Xft keeps closed fonts for reuse and frees them while the display
        // closes, when Xrender has already let go of it; the stale record
        // it leaves behind breaks the next connection at the same address.
        // So the font goes now, while the connection is whole.
        if (FcPattern* no_cache = FcPatternCreate()) {
            FcPatternAddInteger(no_cache, XFT_MAX_UNREF_FONTS, 0);
            if (!XftDefaultSet(m_display, no_cache)) FcPatternDestroy(no_cache);
        }
        XftFontClose(m_display, m_font);
    }
    m_font = nullptr;
    m_display = nullptr;
}

Size Font::measure(std::string_view text) const {
    if (!m_font) return {};
    if (text.empty()) return {0, height()};
    XGlyphInfo extents{};
    XftTextExtentsUtf8(m_display, m_font, reinterpret_cast<const FcChar8*>(text.data()),
                       static_cast<int>(text.size()), &extents);
    return {extents.xOff, height()};
}

}  // namespace display::x11

namespace display::x11 {

void Font::warm_up() {
    if (m_warm || !m_font) return;
    m_warm = true;
    char printable[95];
    for (int i = 0; i < 95; ++i) printable[i] = static_cast<char>(32 + i);
    XGlyphInfo extents;
    XftTextExtentsUtf8(m_display, m_font, reinterpret_cast<const FcChar8*>(printable), 95,
                       &extents);
}

}  // namespace display::x11
