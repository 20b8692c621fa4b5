#pragma once

#include "display/painter.h"
#include "menu_layout.h"

namespace window_system {

// Draws a drop-down or popup: face, raised edge, the items, `highlighted` (or -1)
// on the highlight colour.
void paint_menu(display::Painter& painter, const Menu& menu, const MenuGeometry& geometry,
                int highlighted, const display::Metrics& metrics);

}  // namespace window_system
