#include "menu_layout.h"

#include <algorithm>

#include "menu_items.h"

namespace window_system {

namespace {

int separator_height(const display::Metrics& m) {
    return std::max(1, m.menu_item_height / 2);
}

// Keeps [start, start + length) inside [low, high); a menu larger than the
// screen shows its start.
int clamp_span(int start, int length, int low, int high) {
    if (start + length > high) start = high - length;
    return std::max(start, low);
}

// One axis of a popup: `start` as the alignment put it. A popup that crosses
// the far edge opens towards the other side of the anchor first, so the
// anchor stays at one of its corners, as users expect; only then is it pushed.
int fit_axis(int start, int length, int anchor, int low, int high) {
    if (start + length > high && start >= anchor) start = anchor - length;
    if (start < low && start + length <= anchor) start = anchor;
    return clamp_span(start, length, low, high);
}

}  // namespace

int check_margin(const display::Metrics& m) {
    return m.unit == display::Metrics::Unit::Pixel ? m.text_height : 0;
}

MenuGeometry layout_menu(const Menu& menu, const display::Backend& backend) {
    const display::Metrics& m = backend.metrics();
    int widest = 0;
    for (const MenuItem& item : menu.items)
        if (!is_separator(item))
            widest = std::max(widest, backend.measure_text(menu_label(item.text)).width);
    // On a pixel screen an item keeps room for a check mark at its left, and a
    // menu is never thinner than a few words; in cells every column counts.
    int inner_width = widest + 2 * m.menu_padding_x + check_margin(m);
    if (m.unit == display::Metrics::Unit::Pixel)
        inner_width = std::max(inner_width, 8 * m.text_height);
    MenuGeometry g;
    int y = m.menu_frame;
    for (const MenuItem& item : menu.items) {
        int h = is_separator(item) ? separator_height(m) : m.menu_item_height;
        g.items.push_back({m.menu_frame, y, m.menu_frame + inner_width, y + h});
        y += h;
    }
    // An empty menu still shows a sliver, so the user sees it opened.
    if (menu.items.empty()) y += separator_height(m);
    g.size = {inner_width + 2 * m.menu_frame, y + m.menu_frame};
    return g;
}

int item_at(const Menu& menu, const MenuGeometry& geometry, display::Point local) {
    for (std::size_t i = 0; i < geometry.items.size() && i < menu.items.size(); ++i)
        if (geometry.items[i].contains(local))
            return can_highlight(menu.items[i]) ? static_cast<int>(i) : -1;
    return -1;
}

display::Point label_origin(const display::Rect& item, const display::Metrics& m) {
    return {item.left + m.menu_padding_x + check_margin(m),
            item.top + (item.height() - m.text_height) / 2};
}

display::Rect place_popup(display::Size size, display::Point anchor, UINT flags,
                          const display::Rect& screen) {
    int x = anchor.x, y = anchor.y;
    if (flags & TPM_CENTERALIGN)
        x -= size.width / 2;
    else if (flags & TPM_RIGHTALIGN)
        x -= size.width;
    if (flags & TPM_VCENTERALIGN)
        y -= size.height / 2;
    else if (flags & TPM_BOTTOMALIGN)
        y -= size.height;
    x = fit_axis(x, size.width, anchor.x, screen.left, screen.right);
    y = fit_axis(y, size.height, anchor.y, screen.top, screen.bottom);
    return display::Rect::from_size({x, y}, size);
}

display::Rect place_drop_down(display::Size size, const display::Rect& bar_item,
                              const display::Rect& screen) {
    int y = bar_item.bottom;
    if (y + size.height > screen.bottom) {
        int above = bar_item.top - size.height;
        y = above >= screen.top ? above : clamp_span(y, size.height, screen.top, screen.bottom);
    }
    int x = clamp_span(bar_item.left, size.width, screen.left, screen.right);
    return display::Rect::from_size({x, y}, size);
}

}  // namespace window_system
