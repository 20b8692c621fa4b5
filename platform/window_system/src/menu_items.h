#pragma once

#include <string>
#include <string_view>

#include "window_objects.h"

namespace window_system {

// What an item is to the menu loops.

// The text shown: '&' marks the mnemonic and is not drawn ("&&" is one '&').
std::string menu_label(std::string_view text);
// The item's mnemonic, lower-cased, or 0.
char menu_mnemonic(std::string_view text);

bool is_separator(const MenuItem& item);
bool is_greyed(const MenuItem& item);
// Separators are passed over; greyed items can be highlighted but not chosen.
bool can_highlight(const MenuItem& item);

}  // namespace window_system
