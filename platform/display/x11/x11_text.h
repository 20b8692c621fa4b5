#pragma once

#include <string>
#include <string_view>

namespace display::x11 {

// Text from callers is meant to be UTF-8; bytes that are not are taken as
// Latin-1, so nothing handed to Xft or the desktop is malformed.
std::string to_valid_utf8(std::string_view text);

// For the legacy STRING properties: characters beyond Latin-1 become '?'.
std::string to_latin1(std::string_view utf8);

}  // namespace display::x11
