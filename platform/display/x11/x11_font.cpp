#include "x11_font.h"

#include <algorithm>
#include <cstdlib>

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
    if (!resources) return std::nullopt;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return std::nullopt;
    std::optional<double> dpi;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char* end = nullptr;
        double d = std::strtod(value.addr, &end);
        if (end != value.addr && plausible(d)) dpi = d;
    }
    XrmDestroyDatabase(db);
    return dpi;
}

double screen_dpi(Display* display, int screen) {
    if (auto dpi = dpi_from_resources(XResourceManagerString(display))) return *dpi;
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

bool Font::open(Display* display, int screen, double dpi, std::string& error) {
    close();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        error = "out of memory for a font pattern";
        return false;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddDouble(pattern, FC_SIZE, ui_font_points);
    FcPatternAddDouble(pattern, FC_DPI, dpi);
    FcResult result = FcResultNoMatch;
    // XftFontMatch adds the desktop's Xft.* settings (antialias, hinting, rgba).
    FcPattern* match = XftFontMatch(display, screen, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        error = "no sans-serif font is installed (fontconfig found no match)";
        return false;
    }
    m_font = XftFontOpenPattern(display, match);  // owns match from here on success
    if (!m_font) {
        FcPatternDestroy(match);
        error = "cannot open the sans-serif font";
        return false;
    }
    m_display = display;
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
