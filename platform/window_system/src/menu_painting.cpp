/*
 * Paints one menu back to front from the rectangles already worked out in MenuGeometry: the face
 * and edge first, then the items in order over them.
 */
#include "menu_painting.h"

#include "display/colours.h"
#include "menu_items.h"

namespace window_system {

void paint_menu(display::Painter& p, const Menu& menu, const MenuGeometry& g, int highlighted,
                const display::Metrics& m) {
    const display::Palette& c = display::palette();
    display::Rect whole = display::Rect::from_size({0, 0}, g.size);
    p.fill_rect(whole, c.face);
    p.draw_edge(whole, display::EdgeStyle::Raised, c.frame);
    for (std::size_t i = 0; i < menu.items.size() && i < g.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        const display::Rect& r = g.items[i];
        if (is_separator(item)) {
            // A separator at top 20 with height 9 gets its line at 24, and the continue keeps it
            // from being highlighted.
            int mid = r.top + r.height() / 2;
            p.draw_edge({r.left, mid, r.right, mid + 1}, display::EdgeStyle::Line, c.shadow);
            continue;
        }
        bool hot = static_cast<int>(i) == highlighted;
        if (hot) p.fill_rect(r, c.highlight);
        // Grey wins over the highlight: a greyed item that is highlighted still gets the highlight
        // fill, but its label stays in gray_text.
        display::Rgb text = is_greyed(item) ? c.gray_text : hot ? c.highlight_text : c.face_text;
        p.draw_text(label_origin(r, m), menu_label(item.text), text);
    }
}

}  // namespace window_system
