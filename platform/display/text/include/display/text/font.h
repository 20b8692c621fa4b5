#pragma once

#include <pixman.h>

#include <memory>
#include <string>
#include <string_view>

#include "display/geometry.h"
#include "display/text/glyph_cache.h"
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace display::text {

// The point size of the system's own parts, and the DPI they are sized at
// where no server says otherwise: the same text size as on X11 at 96 DPI.
inline constexpr double ui_font_points = 9.0;
inline constexpr double base_dpi = 96.0;

// The desktop's sans face as fontconfig chooses it, rendered by FreeType at
// one pixel size, antialiased unless fontconfig says otherwise.
class Font {
  public:
    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    // Reads fontconfig's configuration and cache, the longest part of the
    // first open; open reads them itself where this was not called first.
    static void read_configuration();
    // dpi already multiplied by the output's scale.
    bool open(double points, double dpi, std::string& error);
    void close();
    bool is_open() const { return m_face != nullptr; }

    int ascent() const { return m_ascent; }
    int height() const { return m_ascent + m_descent; }
    // Width in pixels of the pen's travel over text (UTF-8, taken as Latin-1 where not).
    int measure(std::string_view text);
    // Draws text with its baseline at (x, baseline) onto dest, which the
    // caller has clipped.
    void draw(pixman_image_t* dest, int x, int baseline, std::string_view text, std::uint32_t argb);

    GlyphCache& glyphs() { return m_glyphs; }

  private:
    bool render(std::uint32_t code_point, Glyph& out);

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    bool m_antialias = true;
    int m_load_flags = 0;
    int m_ascent = 0;
    int m_descent = 0;
    GlyphCache m_glyphs;
};

}  // namespace display::text
