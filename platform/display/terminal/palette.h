#pragma once

#include "display/geometry.h"

namespace display::terminal {

// Maps the system's RGB colours to what the terminal has: the 256-colour
// cube and grey ramp, the 16 or 8 ANSI colours, or none at all.
class Palette {
  public:
    explicit Palette(int colours = 0);
    int colours() const { return m_colours; }
    // The colour index nearest to rgb; -1 when the terminal has no colours.
    int nearest(Rgb rgb) const;
    static bool is_dark(Rgb rgb);

  private:
    int m_colours;
};

}  // namespace display::terminal
