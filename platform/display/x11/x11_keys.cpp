#include "x11_keys.h"

#include <X11/keysym.h>

#include "display/kit/utf8.h"

namespace display::x11 {

std::string key_text(const char* latin1, int length, KeySym looked_up) {
    std::string out;
    if (length > 0) {
        for (int i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(latin1[i]);
            if (c == 0x7F) continue;  // Delete is a key, not a character
            kit::encode(out, c);
        }
        return out;
    }
    // Keysyms 0x01000000 + code point name Unicode characters directly.
    if (looked_up >= 0x01000100 && looked_up <= 0x0110FFFF) {
        unsigned long c = looked_up - 0x01000000;
        if (c < 0xD800 || c > 0xDFFF) kit::encode(out, static_cast<char32_t>(c));
    } else if (looked_up == XK_EuroSign) {
        kit::encode(out, 0x20AC);
    }
    return out;
}

}  // namespace display::x11
