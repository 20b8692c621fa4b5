#pragma once

#include <string>
#include <string_view>

#include "system_state.h"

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
// A command: enabled and without a drop-down of its own.
bool can_choose(const MenuItem& item);

// The next item that can be highlighted from `from` in `step` (+1 or -1)
// direction, wrapping at either end; from -1 finds the first (or last). -1 if none.
int next_highlightable(const Menu& menu, int from, int step);
// The item whose mnemonic is `key` (case-insensitive), falling back to the first
// letter of the label when no item carries one; -1 if none.
int item_by_mnemonic(const Menu& menu, char key);

}  // namespace window_system
