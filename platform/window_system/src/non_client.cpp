/*
 * Divides a window into frame, caption, close box, menu bar, client edge and client area, and uses
 * that one division for both hit testing and painting. layout_non_client works it out afresh from
 * the window's styles and the back end's metrics on each call, so nothing here has to be kept up
 * to date. Its rectangles are relative to the window's top left corner, not the screen. The
 * highlighted menu title is not stored either; callers pass its index.
 */
#include "non_client.h"

#include "display/backend.h"
#include "display/colours.h"
#include "menu_items.h"
#include "rects.h"
#include "system_access.h"
#include "system_state.h"
#include "window_objects.h"

namespace window_system {

namespace {
// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the comparison demands both; a
// window with just a border gets no frame.
bool wants_frame(const Window& w) {
    return backend() && backend()->metrics().draws_frame && (w.style & WS_CAPTION) == WS_CAPTION &&
           !(w.style & WS_CHILD);
}

bool has_menu_bar(const Window& w) {
    return !(w.style & WS_CHILD) && w.menu && find_menu(w.menu);
}
}  // namespace

// Each part is cut from what the previous one left, so the order matters. A 200 by 100 window with
// border 4, caption 20, menu bar 18 and client edge 2 has its caption from y = 4 to 24, its bar
// from 24 to 42, and a client area of {6, 44, 194, 94}.
NonClientLayout layout_non_client(const Window& w) {
    NonClientLayout l;
    int width = w.rect.right - w.rect.left;
    int height = w.rect.bottom - w.rect.top;
    l.window = {0, 0, width, height};
    RECT inner = l.window;
    const display::Metrics* m = backend() ? &backend()->metrics() : nullptr;
    if (m && wants_frame(w)) {
        l.has_frame = true;
        int b = (w.style & (WS_THICKFRAME | WS_BORDER | WS_DLGFRAME)) ? m->frame_border : 0;
        // In a window narrower than its borders the right side stops at b, so the width becomes 0,
        // not negative.
        inner = {b, b, std::max<LONG>(b, width - b), std::max<LONG>(b, height - b)};
        l.caption = {inner.left, inner.top, inner.right,
                     std::min<LONG>(inner.bottom, inner.top + m->caption_height)};
        if (w.style & WS_SYSMENU) {
            int box = backend()->measure_text(" X ").width;
            l.close_box = {std::max(l.caption.left, l.caption.right - box), l.caption.top,
                           l.caption.right, l.caption.bottom};
        }
        inner.top = l.caption.bottom;
    }
    if (m && has_menu_bar(w)) {
        l.has_menu_bar = true;
        l.menu_bar = {inner.left, inner.top, inner.right,
                      std::min<LONG>(inner.bottom, inner.top + m->menu_bar_height)};
        inner.top = l.menu_bar.bottom;
    }
    if (m && (w.ex_style & WS_EX_CLIENTEDGE)) {
        l.client_edge = m->client_edge;
        inner = {inner.left + l.client_edge, inner.top + l.client_edge, inner.right - l.client_edge,
                 inner.bottom - l.client_edge};
    }
    // The client edge may have taken more than was left; the client area then collapses to empty
    // instead of turning inside out.
    if (inner.right < inner.left) inner.right = inner.left;
    if (inner.bottom < inner.top) inner.bottom = inner.top;
    l.client = inner;
    return l;
}

// Gives one rectangle per menu item, separators included, so an index here is also an index into
// menu->items; paint_menu_bar relies on that. Widths are not cut at the bar's right end.
std::vector<RECT> layout_menu_bar(const Window& w, const NonClientLayout& layout) {
    std::vector<RECT> out;
    Menu* menu = find_menu(w.menu);
    if (!menu || !layout.has_menu_bar || !backend()) return out;
    const display::Metrics& m = backend()->metrics();
    int x = layout.menu_bar.left;
    for (const MenuItem& item : menu->items) {
        int width = backend()->measure_text(menu_label(item.text)).width + 2 * m.menu_padding_x;
        if (item.flags & MF_SEPARATOR) width = m.menu_padding_x;
        out.push_back({x, layout.menu_bar.top, x + width, layout.menu_bar.bottom});
        x += width;
    }
    return out;
}

LRESULT hit_test(const Window& w, POINT screen) {
    // The layout is relative to the window, so the screen point is moved to match. Right and
    // bottom edges lie outside each rectangle.
    POINT p{screen.x - w.rect.left, screen.y - w.rect.top};
    auto in = [&](const RECT& r) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    NonClientLayout l = layout_non_client(w);
    if (!in(l.window)) return HTNOWHERE;
    if (in(l.client)) return HTCLIENT;
    if (l.has_frame) {
        // The close box lies inside the caption, so it has to be tested first.
        if (!rect_empty(l.close_box) && in(l.close_box)) return HTCLOSE;
        if (in(l.caption)) return HTCAPTION;
    }
    if (l.has_menu_bar && in(l.menu_bar)) return HTMENU;
    if (l.has_frame && (w.style & WS_THICKFRAME)) {
        int b = backend()->metrics().frame_border;
        bool left = p.x < b, right = p.x >= l.window.right - b;
        bool top = p.y < b, bottom = p.y >= l.window.bottom - b;
        // Corners come before sides, since a corner point also satisfies both side tests. With b =
        // 4, the point (2, 2) is HTTOPLEFT, while (2, 50) in a taller window is HTLEFT.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return HTBORDER;  // the client edge and any other frame part
}

static void paint_menu_bar(const Window& w, const NonClientLayout& l, display::Painter& p,
                           int highlighted) {
    const display::Palette& c = display::palette();
    p.fill_rect(to_display(l.menu_bar), c.face);
    Menu* menu = find_menu(w.menu);
    if (!menu) return;
    std::vector<RECT> items = layout_menu_bar(w, l);
    const display::Metrics& m = backend()->metrics();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = menu->items[i];
        if (item.flags & MF_SEPARATOR) continue;
        // A highlighted of -1 matches no title.
        bool hot = static_cast<int>(i) == highlighted;
        bool greyed = item.flags & (MF_GRAYED | MF_DISABLED);
        if (hot) p.fill_rect(to_display(items[i]), c.highlight);
        // Centres the text: a bar from 24 to 42 with text 12 high starts it at 24 + (18 - 12) / 2
        // = 27.
        int text_top = items[i].top + (items[i].bottom - items[i].top - m.text_height) / 2;
        // Grey wins over the highlight's text colour, though a greyed title still gets the
        // highlight behind it.
        p.draw_text({items[i].left + m.menu_padding_x, text_top}, menu_label(item.text),
                    greyed ? c.gray_text
                    : hot  ? c.highlight_text
                           : c.face_text);
    }
}

void paint_non_client(const Window& w, display::Painter& p, int highlighted) {
    const display::Palette& c = display::palette();
    NonClientLayout l = layout_non_client(w);
    if (l.has_frame) {
        bool active = state().active == w.handle;
        // The frame strips only: the client area keeps what it shows.
        int b = l.caption.left;
        p.fill_rect(display::Rect{0, 0, l.window.right, b}, c.face);
        p.fill_rect(display::Rect{0, l.window.bottom - b, l.window.right, l.window.bottom}, c.face);
        p.fill_rect(display::Rect{0, 0, b, l.window.bottom}, c.face);
        p.fill_rect(display::Rect{l.window.right - b, 0, l.window.right, l.window.bottom}, c.face);
        p.draw_edge(to_display(l.window), display::EdgeStyle::Raised, c.frame);
        p.fill_rect(to_display(l.caption), active ? c.active_caption : c.inactive_caption);
        const display::Metrics& m = backend()->metrics();
        int text_top = l.caption.top + (l.caption.bottom - l.caption.top - m.text_height) / 2;
        p.draw_text({l.caption.left + m.menu_padding_x, text_top}, w.text, c.caption_text);
        if (!rect_empty(l.close_box)) {
            int glyph = backend()->measure_text("X").width;
            int x = l.close_box.left + (l.close_box.right - l.close_box.left - glyph) / 2;
            p.draw_text({x, text_top}, "X", c.caption_text);
        }
    }
    if (l.has_menu_bar) paint_menu_bar(w, l, p, highlighted);
    if (l.client_edge > 0) {
        // Grows the client area back by the width layout_non_client took off, which gives the
        // ring's outer rectangle.
        RECT edge{l.client.left - l.client_edge, l.client.top - l.client_edge,
                  l.client.right + l.client_edge, l.client.bottom + l.client_edge};
        p.draw_edge(to_display(edge), display::EdgeStyle::Sunken, c.shadow);
    }
}

// Redraws the bar alone, so a moving highlight leaves the caption and client area untouched. All
// early returns come before or at a failed begin_paint, so each paint that starts is also ended.
void repaint_menu_bar(HWND hwnd, int highlighted) {
    Window* w = find_window(hwnd);
    if (!w || !w->surface || !backend()) return;
    NonClientLayout l = layout_non_client(*w);
    if (!l.has_menu_bar) return;
    display::Painter* p = backend()->begin_paint(w->surface, to_display(l.menu_bar));
    if (!p) return;
    paint_menu_bar(*w, l, *p, highlighted);
    backend()->end_paint(w->surface);
    backend()->flush();
}

}  // namespace window_system
