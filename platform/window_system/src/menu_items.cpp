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
    return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
}
bool can_highlight(const MenuItem& item) {
    return !is_separator(item);
}
bool can_choose(const MenuItem& item) {
    return !is_separator(item) && !is_greyed(item) && !(item.flags & MF_POPUP);
}

int next_highlightable(const Menu& menu, int from, int step) {
    int n = static_cast<int>(menu.items.size());
    if (n == 0) return -1;
    int i = from;
    if (i < 0 || i >= n) i = step > 0 ? -1 : n;
    for (int tries = 0; tries < n; ++tries) {
        i = ((i + step) % n + n) % n;
        if (can_highlight(menu.items[i])) return i;
    }
    return -1;
}

int item_by_mnemonic(const Menu& menu, char key) {
    char k = lower(key);
    if (!k) return -1;
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        if (can_highlight(menu.items[i]) && menu_mnemonic(menu.items[i].text) == k)
            return static_cast<int>(i);
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        if (!can_highlight(item) || menu_mnemonic(item.text)) continue;
        std::string label = menu_label(item.text);
        if (!label.empty() && lower(label[0]) == k) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace window_system
