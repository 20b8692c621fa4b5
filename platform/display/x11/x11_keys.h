#pragma once

#include <string>

#include "x11_xlib.h"

namespace display::x11 {

// The display::key code of a key. looked_up is the keysym after modifiers
// (what XLookupString gives), base the key's unshifted keysym; letters are
// named by their base so Shift+A and A are the same key. 0 for keys the
// window system has no code for.
unsigned key_code(KeySym looked_up, KeySym base);

// The characters a key press produces: Latin-1 bytes from XLookupString, or
// the keysym itself when it names a Unicode character. UTF-8.
std::string key_text(const char* latin1, int length, KeySym looked_up);

}  // namespace display::x11
