#pragma once

#include <optional>
#include <string>

#include "cell_grid.h"
#include "palette.h"
#include "terminfo.h"

namespace display::terminal {

// Keeps what the terminal shows and produces the bytes that turn it into a
// new grid: only cells that differ are written, and the cursor is moved or
// the colours set only when they have to change.
class Renderer {
  public:
    Renderer(const Capabilities& caps, Size size);

    Size size() const { return m_shown.size(); }
    // A new size, or a screen whose contents are unknown (resumed, resized):
    // the next render writes every cell.
    void resize(Size size);
    void invalidate();

    // next must have this renderer's size. cursor: where the visible cursor
    // goes, nullopt hides it.
    void render(const CellGrid& next, std::optional<Point> cursor, std::string& out);

  private:
    void set_colours(const Cell& cell, std::string& out);
    // How many cells from (x, y) on are one blank worth erasing at once; 0 for none.
    int blank_run(const CellGrid& next, int x, int y) const;
    int index(Rgb rgb) const { return rgb == default_colour ? -1 : m_palette.nearest(rgb); }

    const Capabilities& m_caps;
    Palette m_palette;
    CellGrid m_shown;
    bool m_all_stale = true;
    Point m_cursor{-1, -1};  // -1: not known
    bool m_attributes_known = false;
    int m_fg = -1, m_bg = -1;  // colour indexes in effect, -1 the terminal's own
    bool m_reverse = false;
    int m_cursor_visible = -1;  // -1: not known
};

}  // namespace display::terminal
