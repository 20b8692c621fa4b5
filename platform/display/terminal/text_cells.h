#pragma once

#include <cstddef>
#include <string_view>

#include "display/kit/utf8.h"

namespace display::terminal {

// What the terminal can show: UTF-8 locales get Unicode, everything else ASCII.
enum class Charset { Ascii, Utf8 };

// One visible character: its bytes as the terminal gets them and how many
// cells it takes (1 or 2; 0 for a combining mark that joins the previous one).
struct Glyph {
    std::string_view bytes;
    int width = 1;
};

// Calls out(Glyph) for every character of text. Control characters, invalid
// bytes and, in ASCII, everything outside ASCII come out as '?', so nothing
// from a caller can reach the terminal as a control sequence.
template <class Out>
void for_each_glyph(std::string_view text, Charset charset, Out&& out);

int glyph_width(char32_t code_point);  // -1 when not printable

int text_width(std::string_view text, Charset charset);

template <class Out>
void for_each_glyph(std::string_view text, Charset charset, Out&& out) {
    static constexpr std::string_view replacement = "?";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto [cp, len] = kit::next_code_point(text, pos);
        if (len == 0) {
            out(Glyph{replacement, 1});
            ++pos;
            continue;
        }
        std::string_view bytes = text.substr(pos, len);
        pos += len;
        if (cp < 0x80) {
            if (cp < 0x20 || cp == 0x7F)
                out(Glyph{replacement, 1});
            else
                out(Glyph{bytes, 1});
            continue;
        }
        int width = charset == Charset::Utf8 ? glyph_width(cp) : -1;
        if (charset == Charset::Ascii) {
            // Combining marks vanish rather than each becoming a '?'.
            if (glyph_width(cp) != 0) out(Glyph{replacement, 1});
            continue;
        }
        if (width < 0)
            out(Glyph{replacement, 1});
        else
            out(Glyph{bytes, width});
    }
}

}  // namespace display::terminal
