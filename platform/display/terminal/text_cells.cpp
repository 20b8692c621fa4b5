/*
 * Decodes UTF-8 strictly and measures text in terminal cells. text_width walks the text with
 * for_each_glyph, which relies on utf8_decode returning 0 to replace a bad byte and step past it.
 */
#include "text_cells.h"

#include <cwchar>

namespace display::terminal {

std::size_t utf8_decode(std::string_view text, std::size_t pos, char32_t& code_point) {
    if (pos >= text.size()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - pos < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past Unicode's end. E2 82 AC builds 0x2, 0x82,
    // then 0x20AC and passes; E0 80 80 gives 0, below the minimum 0x800. code_point is written
    // only on success.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return len;
}

int glyph_width(char32_t code_point) {
    int w = ::wcwidth(static_cast<wchar_t>(code_point));
    if (w > 2) return -1;
    return w;
}

int text_width(std::string_view text, Charset charset) {
    int width = 0;
    for_each_glyph(text, charset, [&](const Glyph& g) { width += g.width; });
    return width;
}

}  // namespace display::terminal
