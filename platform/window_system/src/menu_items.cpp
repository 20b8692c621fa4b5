/*
 * Reads a menu item's text and flags: one pass over the '&' marks gives the label, another the
 * mnemonic, and the flags tell separators and greyed items apart.
 */
#include "menu_items.h"

#include <cctype>

namespace window_system {

namespace {
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

std::string menu_label(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (++i == text.size()) break;  // a lone trailing mark shows nothing
        }
        out += text[i];
    }
    return out;
}

// A doubled mark is stepped over as a pair, so "Save && E&xit" gives 'x'.
char menu_mnemonic(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return lower(text[i + 1]);
        ++i;
    }
    return 0;
}

bool is_separator(const MenuItem& item) {
    return (item.flags & MF_SEPARATOR) != 0;
}
bool is_greyed(const MenuItem& item) {
    // Either flag alone makes an item greyed.
    return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
}
bool can_highlight(const MenuItem& item) {
    return !is_separator(item);
}
}  // namespace window_system
