#pragma once

#include <string>

#include "x11_xlib.h"

namespace display::x11 {

// The characters a key press produces: Latin-1 bytes from XLookupString, or
// the keysym itself when it names a Unicode character. UTF-8.
std::string key_text(const char* latin1, int length, KeySym looked_up);

}  // namespace display::x11
