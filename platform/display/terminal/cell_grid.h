#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "display/geometry.h"
#include "text_cells.h"

namespace display::terminal {

// The terminal's own colours, outside the 24-bit range of Rgb.
inline constexpr Rgb default_colour = 0x01000000;

enum class CellKind : std::uint8_t {
    Narrow,
    WideLead,  // the left half of a two-cell character
    WideTail,  // the right half; the terminal draws it with the lead
};

struct Cell {
    static constexpr std::size_t capacity = 14;
    std::array<char, capacity> glyph{' '};  // a character and any combining marks
    std::uint8_t length = 1;
    CellKind kind = CellKind::Narrow;
    Rgb fg = default_colour;
    Rgb bg = default_colour;

    std::string_view text() const { return {glyph.data(), length}; }
    void set_text(std::string_view bytes);
    // Appends a combining mark when it fits; a mark that does not fit is dropped.
    void append_text(std::string_view bytes);
    friend bool operator==(const Cell& a, const Cell& b) {
        return a.length == b.length && a.kind == b.kind && a.fg == b.fg && a.bg == b.bg &&
               a.text() == b.text();
    }
};

// A rectangle of cells. Writes keep two-cell characters whole: overwriting
// either half of one blanks the other half.
class CellGrid {
  public:
    CellGrid() = default;
    explicit CellGrid(Size size, Cell fill = {});

    Size size() const { return m_size; }
    Rect bounds() const { return {0, 0, m_size.width, m_size.height}; }
    // Keeps the overlapping top-left part; new cells get fill.
    void resize(Size size, Cell fill = {});
    // Every cell becomes fill, in place: no second grid for a moment.
    void clear(Cell fill = {});

    const Cell& at(int x, int y) const { return m_cells[index(x, y)]; }
    Cell& at(int x, int y) { return m_cells[index(x, y)]; }

    void fill(const Rect& rect, Rgb bg);
    // Writes text from origin along its row, inside clip; the background stays.
    void draw_text(Point origin, std::string_view text, Rgb fg, const Rect& clip, Charset charset);
    // A box of line characters inside rect (a line when rect is one cell
    // thick). Where fg is the cell's background the line takes contrast instead.
    void draw_box(const Rect& rect, Rgb fg, Rgb contrast, const Rect& clip, Charset charset);
    // Copies src onto this grid with its top-left at origin.
    void blit(const CellGrid& src, Point origin);
    // Turns halves of two-cell characters that lost their partner into spaces.
    void repair_wide();

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_size.width) +
               static_cast<std::size_t>(x);
    }
    void put(int x, int y, std::string_view bytes, Rgb fg);
    void break_wide(int x, int y);

    Size m_size;
    std::vector<Cell> m_cells;
};

}  // namespace display::terminal
