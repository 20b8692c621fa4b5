/*
 * Measures text in terminal cells, summing the widths for_each_glyph reports; wcwidth, which
 * depends on the current locale, judges non-ASCII characters.
 */
#include "text_cells.h"

#include <cwchar>

namespace display::terminal {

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
