#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/geometry.h"
#include "x11_xlib.h"

namespace display::x11 {

// Xft.dpi from a resource string as the server's RESOURCE_MANAGER holds it.
std::optional<double> dpi_from_resources(const char* resources);

// The desktop's DPI: Xft.dpi when set, else the screen's physical size.
double screen_dpi(Display* display, int screen);

// The user-interface font: the desktop's sans face at the system's point
// size, at the screen's DPI, antialiased as fontconfig and Xft.* say.
class Font {
  public:
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    bool open(Display* display, int screen, double dpi, std::string& error);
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
