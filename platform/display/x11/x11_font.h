#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/geometry.h"
#include "x11_settings.h"
#include "x11_xlib.h"

namespace display::x11 {

// Xft.dpi from a resource string as the server's RESOURCE_MANAGER holds it.
std::optional<double> dpi_from_resources(const char* resources);

// The DPI the screen's physical size gives, for a desktop that sets none.
double physical_dpi(Display* display, int screen);

// The user-interface font: the desktop's choice of family and size, else its
// sans face at the system's point size; rendered as fontconfig says, and
// then as the desktop's settings say, which win.
class Font {
  public:
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    // On failure the font open before stays open. settings.dpi must be set.
    bool open(Display* display, int screen, const FontSettings& settings, std::string& error);
    void close();

    XftFont* xft() const { return m_font; }
    int ascent() const { return m_font ? m_font->ascent : 0; }
    int height() const { return m_font ? m_font->ascent + m_font->descent : 0; }
    // text must be valid UTF-8.
    Size measure(std::string_view text) const;
    // Renders the printable ASCII glyphs into Xft's cache once, so the first
    // menu or box does not wait for them. Meant for an idle moment once the
    // first window shows.
    void warm_up();

  private:
    Display* m_display = nullptr;
    XftFont* m_font = nullptr;
    bool m_warm = false;
};

}  // namespace display::x11
