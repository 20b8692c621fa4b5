/*
 * Turns text into glyphs and composites them onto a pixman image. open asks fontconfig for a
 * sans-serif match and hands its file, pixel size and hinting choices to FreeType; render then
 * makes one glyph from that face, on behalf of the glyph cache. measure and draw both walk the
 * text through that cache, so they agree on widths. open has to succeed first: without a face
 * render fails and draw returns at once.
 */
#include "display/text/font.h"

#include <cstring>

#include "display/kit/rounding.h"
#include "display/kit/utf8.h"
#include "display/text/fontconfig_calls.h"
#include "display/text/pixel_calls.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration for the process's life; not ours to
// free. Weak: the X11 back end, linked into the same program, says the same.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((weak)) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace display::text {

Font::Font() : m_glyphs([this](std::uint32_t cp, Glyph& g) { return render(cp, g); }) {}

Font::~Font() {
    close();
}

void Font::read_configuration() {
    FcInit();
}

bool Font::open(double points, double dpi, std::string& error) {
    // Closing first lets open be called again for another size, and every failure below leaves the
    // font closed.
    close();
    if (!FcInit()) {
        error = "cannot read the font configuration (fontconfig)";
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        error = "out of memory for a font pattern";
        return false;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddDouble(pattern, FC_SIZE, points);
    FcPatternAddDouble(pattern, FC_DPI, dpi);
    // FcFontMatch expects a pattern that has been through both substitutions: the configured rules
    // first, then defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        if (match) FcPatternDestroy(match);
        error = "no sans-serif font is installed (fontconfig found no match)";
        return false;
    }
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // Kept only if the match names no pixel size: 9 points at 96 DPI give 12 pixels.
    double pixels = points * dpi / 72.0;
    FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixels);
    FcBool antialias = FcTrue, hinting = FcTrue, autohint = FcFalse;
    FcPatternGetBool(match, FC_ANTIALIAS, 0, &antialias);
    FcPatternGetBool(match, FC_HINTING, 0, &hinting);
    FcPatternGetBool(match, FC_AUTOHINT, 0, &autohint);
    int hint_style = FC_HINT_SLIGHT;
    FcPatternGetInteger(match, FC_HINT_STYLE, 0, &hint_style);

    bool ok = FT_Init_FreeType(&m_library) == 0 &&
              FT_New_Face(m_library, reinterpret_cast<const char*>(file), index, &m_face) == 0;
    // file points into match, so the pattern can go only after FT_New_Face has used the name.
    FcPatternDestroy(match);
    // FreeType takes sizes in 1/64 point, and at 72 DPI a point is a pixel: 12 pixels are passed
    // as 768.
    if (!ok || FT_Set_Char_Size(m_face, 0,
                                static_cast<FT_F26Dot6>(display::kit::round_to_long(pixels * 64)),
                                72, 72) != 0) {
        close();
        error = "cannot load the sans-serif font";
        return false;
    }
    m_antialias = antialias;
    m_load_flags = FT_LOAD_DEFAULT;
    if (!hinting || hint_style == FC_HINT_NONE)
        m_load_flags |= FT_LOAD_NO_HINTING;
    else if (autohint || hint_style == FC_HINT_SLIGHT)
        m_load_flags |= FT_LOAD_TARGET_LIGHT;
    if (!m_antialias) m_load_flags |= FT_LOAD_TARGET_MONO;
    const FT_Size_Metrics& m = m_face->size->metrics;
    // Both metrics round up to whole pixels so that neither is cut short: an ascender of 717/64
    // gives 780 >> 6 = 12. The descender is negative below the baseline, hence the sign change.
    m_ascent = static_cast<int>((m.ascender + 63) >> 6);
    m_descent = static_cast<int>((-m.descender + 63) >> 6);
    return true;
}

void Font::close() {
    // Cached glyphs came from this face at this size, so they go with it; the face is released
    // before the library that owns it.
    m_glyphs.clear();
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
    m_face = nullptr;
    m_library = nullptr;
    m_ascent = m_descent = 0;
}

bool Font::render(std::uint32_t code_point, Glyph& out) {
    if (!m_face) return false;
    // A character the font lacks gets index 0, so the font's missing-glyph shape is rendered
    // instead of failing.
    FT_UInt index = FT_Get_Char_Index(m_face, code_point);
    if (FT_Load_Glyph(m_face, index, m_load_flags) != 0) return false;
    FT_GlyphSlot slot = m_face->glyph;
    if (FT_Render_Glyph(slot, m_antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return false;
    out = Glyph{};
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // Rounds 1/64 pixels to the nearest whole one: 480 becomes 512 >> 6 = 8.
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& b = slot->bitmap;
    // A space succeeds here, with its advance but no mask.
    if (b.width == 0 || b.rows == 0) return true;
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, static_cast<int>(b.width),
                                                    static_cast<int>(b.rows), nullptr, 0);
    if (!mask) return false;
    auto* dst = reinterpret_cast<unsigned char*>(pixman_image_get_data(mask));
    const int stride = pixman_image_get_stride(mask);
    for (unsigned y = 0; y < b.rows; ++y) {
        const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
        unsigned char* to = dst + static_cast<std::ptrdiff_t>(y) * stride;
        // One bit per pixel, highest bit first: x = 10 tests 0x20 in byte 1.
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (unsigned x = 0; x < b.width; ++x)
                to[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFF : 0;
        } else {
            std::memcpy(to, row, b.width);
        }
    }
    out.mask = mask;
    return true;
}

int Font::measure(std::string_view text) {
    int width = 0;
    for (std::uint32_t cp : kit::decode(text, kit::BadByte::Latin1))
        if (const Glyph* g = m_glyphs.get(cp)) width += g->advance;
    return width;
}

void Font::draw(pixman_image_t* dest, int x, int baseline, std::string_view text,
                std::uint32_t argb) {
    if (!dest || !m_face || text.empty()) return;
    // pixman channels have 16 bits; multiplying by 0x101 takes 0xFF to exactly 0xFFFF.
    pixman_color_t colour{
        static_cast<std::uint16_t>(((argb >> 16) & 0xFF) * 0x101),
        static_cast<std::uint16_t>(((argb >> 8) & 0xFF) * 0x101),
        static_cast<std::uint16_t>((argb & 0xFF) * 0x101),
        static_cast<std::uint16_t>(((argb >> 24) & 0xFF) * 0x101),
    };
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    if (!solid) return;
    int pen = x;
    for (std::uint32_t cp : kit::decode(text, kit::BadByte::Latin1)) {
        const Glyph* g = m_glyphs.get(cp);
        if (!g) continue;
        // Rows count downwards, so with baseline 20 and top 9 the mask starts at row 11.
        if (g->mask)
            pixman_image_composite32(
                PIXMAN_OP_OVER, solid, g->mask, dest, 0, 0, 0, 0, pen + g->left, baseline - g->top,
                pixman_image_get_width(g->mask), pixman_image_get_height(g->mask));
        pen += g->advance;
    }
    pixman_image_unref(solid);
}

}  // namespace display::text
