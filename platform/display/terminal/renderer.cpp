#include "renderer.h"

namespace display::terminal {

Renderer::Renderer(const Capabilities& caps, Size size)
    : m_caps(caps), m_palette(caps.colours), m_shown(size) {}

void Renderer::resize(Size size) {
    m_shown = CellGrid(size);
    invalidate();
}

void Renderer::invalidate() {
    m_all_stale = true;
    m_cursor = {-1, -1};
    m_attributes_known = false;
    m_cursor_visible = -1;
}

void Renderer::set_colours(const Cell& cell, std::string& out) {
    if (m_palette.colours() < 8) {
        // No colours: reverse video keeps dark-on-light highlights apart.
        bool reverse = cell.bg != default_colour && Palette::is_dark(cell.bg) &&
                       (cell.fg == default_colour || !Palette::is_dark(cell.fg));
        if (m_attributes_known && reverse == m_reverse) return;
        out += m_caps.reset_attributes;
        if (reverse) out += m_caps.reverse_video;
        m_reverse = reverse;
        m_attributes_known = true;
        return;
    }
    int fg = index(cell.fg), bg = index(cell.bg);
    if (m_attributes_known && fg == m_fg && bg == m_bg) return;
    if (!m_attributes_known || (fg < 0 && m_fg >= 0) || (bg < 0 && m_bg >= 0)) {
        // Only a reset brings back the terminal's own colours.
        out += m_caps.reset_attributes;
        m_fg = m_bg = -1;
        m_attributes_known = true;
    }
    if (fg != m_fg) out += m_caps.foreground(fg);
    if (bg != m_bg) out += m_caps.background(bg);
    m_fg = fg;
    m_bg = bg;
}

int Renderer::blank_run(const CellGrid& next, int x, int y) const {
    // Shorter runs cost less written out than the erase and the move after it.
    constexpr int worth_erasing = 8;
    if (m_palette.colours() < 8 || m_caps.erase_cells(1).empty()) return 0;
    const Cell& first = next.at(x, y);
    if (first.kind != CellKind::Narrow || (first.length != 0 && first.text() != " ")) return 0;
    int width = next.size().width;
    int end = x;
    while (end < width && next.at(end, y) == first &&
           (m_all_stale || !(m_shown.at(end, y) == first)))
        ++end;
    return end - x >= worth_erasing ? end - x : 0;
}

void Renderer::render(const CellGrid& next, std::optional<Point> cursor, std::string& out) {
    const Size size = m_shown.size();
    if (next.size() != size) return;
    // Without xenl the last cell of the screen scrolls it when written.
    const bool skip_last = m_caps.auto_margin && !m_caps.late_wrap;
    if (m_all_stale) {
        // Whatever the terminal had (a resize's reflow, a shell) goes first.
        out += m_caps.reset_attributes;
        out += m_caps.clear;
        m_attributes_known = false;
        m_cursor = {-1, -1};
        // The clear leaves blanks in the terminal's own colours: only what
        // differs from those needs writing.
        if (!m_caps.clear.empty()) {
            m_shown.clear();
            m_all_stale = false;
        }
    }
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const Cell& cell = next.at(x, y);
            if (cell.kind == CellKind::WideTail) continue;
            const bool wide = cell.kind == CellKind::WideLead;
            if (!m_all_stale && cell == m_shown.at(x, y) &&
                (!wide || next.at(x + 1, y) == m_shown.at(x + 1, y)))
                continue;
            if (int run = blank_run(next, x, y); run > 0) {
                // A long stretch of one blank is erased in place, in its colour,
                // instead of written space by space; nothing wraps or scrolls.
                if (m_cursor != Point{x, y}) out += m_caps.move_to(x, y);
                set_colours(cell, out);
                out += m_caps.erase_cells(run);
                for (int i = 0; i < run; ++i) m_shown.at(x + i, y) = cell;
                m_cursor = {x, y};
                x += run - 1;
                continue;
            }
            if (skip_last && y == size.height - 1 && x + (wide ? 2 : 1) >= size.width) continue;
            if (m_cursor != Point{x, y}) out += m_caps.move_to(x, y);
            set_colours(cell, out);
            if (cell.length == 0)
                out += ' ';
            else
                out.append(cell.text());
            m_shown.at(x, y) = cell;
            int advance = 1;
            if (wide) {
                m_shown.at(x + 1, y) = next.at(x + 1, y);
                advance = 2;
            }
            m_cursor = {x + advance, y};
            // At the right margin the terminal's idea of the cursor differs.
            if (m_cursor.x >= size.width) m_cursor = {-1, -1};
        }
    }
    m_all_stale = false;
    if (cursor && next.bounds().contains(*cursor)) {
        if (m_cursor != *cursor) out += m_caps.move_to(cursor->x, cursor->y);
        m_cursor = *cursor;
        if (m_cursor_visible != 1) out += m_caps.show_cursor;
        m_cursor_visible = 1;
    } else if (m_cursor_visible != 0) {
        out += m_caps.hide_cursor;
        m_cursor_visible = 0;
    }
}

}  // namespace display::terminal
