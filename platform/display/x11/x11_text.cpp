#include "x11_text.h"

#include "display/kit/utf8.h"

namespace display::x11 {

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const kit::CodePoint c = kit::next_code_point(text, i); c.length) {
            out.append(text.substr(i, c.length));
            i += c.length;
        } else {
            kit::encode(out, static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

std::string to_latin1(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (const kit::CodePoint c = kit::next_code_point(utf8, i); c.length) {
            out += c.value <= 0xFF ? static_cast<char>(c.value) : '?';
            i += c.length;
        } else {
            out += utf8[i];  // already a Latin-1 byte, as to_valid_utf8 reads it
            ++i;
        }
    }
    return out;
}

}  // namespace display::x11
