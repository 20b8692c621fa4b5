/*
 * Holds a grid of character cells and the drawing operations that write text, boxes and
 * backgrounds into it. Drawing is clipped to the grid, and text and boxes go through put, which
 * first breaks up a two-cell character it would overwrite. A two-cell character is a lead cell
 * followed by a tail cell, and the code keeps these paired. Whole-cell copies bypass that step,
 * and repair_wide clears the halves they can leave behind.
 */
#include "cell_grid.h"

#include <algorithm>
#include <cstring>

namespace display::terminal {

void Cell::set_text(std::string_view bytes) {
    // Bytes past the capacity of 14 are cut off; kind is left for the caller to set.
    std::size_t n = std::min(bytes.size(), capacity);
    std::memcpy(glyph.data(), bytes.data(), n);
    length = static_cast<std::uint8_t>(n);
}

void Cell::append_text(std::string_view bytes) {
    // The mark goes in whole or not at all: with 13 bytes used, a two-byte mark would need 15 and
    // is dropped.
    if (length + bytes.size() > capacity) return;
    std::memcpy(glyph.data() + length, bytes.data(), bytes.size());
    length = static_cast<std::uint8_t>(length + bytes.size());
}

CellGrid::CellGrid(Size size, Cell fill) {
    resize(size, fill);
}

void CellGrid::resize(Size size, Cell fill) {
    // Negative sizes become 0 before the casts below, where they would turn into huge counts.
    size.width = std::max(0, size.width);
    size.height = std::max(0, size.height);
    // An unchanged size keeps the contents, and fill is not applied.
    if (size == m_size) return;
    std::vector<Cell> cells(
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), fill);
    int w = std::min(size.width, m_size.width);
    int h = std::min(size.height, m_size.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                  static_cast<std::size_t>(x)] = at(x, y);
    // Set after the copy because at() computes its index from the old width until then.
    m_size = size;
    m_cells = std::move(cells);
    // Narrowing from 10 to 5 columns can keep a lead in column 4 and lose its tail in column 5;
    // that lead becomes a space.
    repair_wide();
}

// Expects x and y inside the grid. Blanks the cell and the other half of its character, if it has
// one, leaving the colours as they were.
void CellGrid::break_wide(int x, int y) {
    Cell& c = at(x, y);
    auto blank = [](Cell& cell) {
        cell.set_text(" ");
        cell.kind = CellKind::Narrow;
    };
    if (c.kind == CellKind::WideLead && x + 1 < m_size.width) blank(at(x + 1, y));
    if (c.kind == CellKind::WideTail && x > 0) blank(at(x - 1, y));
    blank(c);
}

void CellGrid::clear(Cell fill) {
    std::fill(m_cells.begin(), m_cells.end(), fill);
}

void CellGrid::fill(const Rect& rect, Rgb bg) {
    Rect r = rect.intersect(bounds());
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Blanks the glyph as well as making way for the colour. A character straddling the
            // edge of the rectangle loses its outer half too, but that half keeps its background.
            break_wide(x, y);
            at(x, y).bg = bg;
        }
}

void CellGrid::put(int x, int y, std::string_view bytes, Rgb fg) {
    // Also resets the cell's kind to Narrow, so a caller writing a wide character sets the kinds
    // afterwards.
    break_wide(x, y);
    Cell& c = at(x, y);
    c.set_text(bytes);
    c.fg = fg;
}

void CellGrid::draw_text(Point origin, std::string_view text, Rgb fg, const Rect& clip,
                         Charset charset) {
    Rect area = clip.intersect(bounds());
    if (origin.y < area.top || origin.y >= area.bottom) return;
    int x = origin.x;
    int y = origin.y;
    int last_x = -1;  // where the previous glyph started, for combining marks
    for_each_glyph(text, charset, [&](const Glyph& g) {
        if (g.width == 0) {
            if (last_x >= 0) at(last_x, y).append_text(g.bytes);
            return;
        }
        int start = x;
        // The position advances even for glyphs outside the clip, so later ones keep their
        // columns.
        x += g.width;
        // Cleared until the glyph is really drawn, so marks that follow a clipped character are
        // dropped with it.
        last_x = -1;
        if (start < area.left || x > area.right) {
            // Half a wide character at the clip edge shows as a blank.
            for (int cx = std::max(start, area.left); cx < std::min(x, area.right); ++cx)
                put(cx, y, " ", fg);
            return;
        }
        put(start, y, g.bytes, fg);
        if (g.width == 2) {
            // The tail holds no text of its own. Its put also breaks up a wide character that
            // began in this cell.
            put(start + 1, y, "", fg);
            at(start, y).kind = CellKind::WideLead;
            at(start + 1, y).kind = CellKind::WideTail;
            // Gives both halves one background, the lead's.
            at(start + 1, y).bg = at(start, y).bg;
        }
        last_x = start;
    });
}

void CellGrid::draw_box(const Rect& rect, Rgb fg, Rgb contrast, const Rect& clip, Charset charset) {
    if (rect.empty()) return;
    Rect area = clip.intersect(bounds());
    const bool utf8 = charset == Charset::Utf8;
    const std::string_view horizontal = utf8 ? "\u2500" : "-";
    const std::string_view vertical = utf8 ? "\u2502" : "|";
    const std::string_view corner = "+";
    auto set = [&](int x, int y, std::string_view s) {
        // The containment test comes first because at() does no bounds check.
        if (area.contains(Point{x, y})) put(x, y, s, at(x, y).bg == fg ? contrast : fg);
    };
    // right and bottom are exclusive: left 2 and right 6 draw columns 2 to 5.
    int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
    // A single row has no corners; a rectangle of one cell lands here too and shows the horizontal
    // character.
    if (t == b) {
        for (int x = l; x <= r; ++x) set(x, t, horizontal);
        return;
    }
    if (l == r) {
        for (int y = t; y <= b; ++y) set(l, y, vertical);
        return;
    }
    for (int x = l + 1; x < r; ++x) {
        set(x, t, horizontal);
        set(x, b, horizontal);
    }
    for (int y = t + 1; y < b; ++y) {
        set(l, y, vertical);
        set(r, y, vertical);
    }
    set(l, t, utf8 ? "\u250C" : corner);
    set(r, t, utf8 ? "\u2510" : corner);
    set(l, b, utf8 ? "\u2514" : corner);
    set(r, b, utf8 ? "\u2518" : corner);
}

void CellGrid::blit(const CellGrid& src, Point origin) {
    // Clipping to the target also keeps source reads in range: with origin x at -2, target column
    // 0 reads source column 2.
    Rect target = Rect::from_size(origin, src.size()).intersect(bounds());
    for (int y = target.top; y < target.bottom; ++y)
        for (int x = target.left; x < target.right; ++x)
            at(x, y) = src.at(x - origin.x, y - origin.y);
}

// One pass is enough: a half is blanked only when its neighbour is not its partner, so blanking it
// cannot break a pair already checked.
void CellGrid::repair_wide() {
    for (int y = 0; y < m_size.height; ++y)
        for (int x = 0; x < m_size.width; ++x) {
            Cell& c = at(x, y);
            bool broken = false;
            if (c.kind == CellKind::WideLead)
                broken = x + 1 >= m_size.width || at(x + 1, y).kind != CellKind::WideTail;
            else if (c.kind == CellKind::WideTail)
                broken = x == 0 || at(x - 1, y).kind != CellKind::WideLead;
            if (broken) {
                c.set_text(" ");
                c.kind = CellKind::Narrow;
            }
        }
}

}  // namespace display::terminal
