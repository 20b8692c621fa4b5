#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace display::text {

// The code points of text meant to be UTF-8; a byte that starts no valid
// sequence stands for itself as Latin-1, so nothing is dropped or misread.
std::vector<std::uint32_t> decode_utf8(std::string_view text);

}  // namespace display::text
