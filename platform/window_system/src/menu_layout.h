#pragma once

#include <vector>

#include "display/backend.h"
#include "window_objects.h"

namespace window_system {

// Where a drop-down or popup's items lie, in surface coordinates.
struct MenuGeometry {
    display::Size size;
    std::vector<display::Rect> items;  // one per menu item
};

// Room at an item's left for a check mark: pixels only.
int check_margin(const display::Metrics& metrics);
MenuGeometry layout_menu(const Menu& menu, const display::Backend& backend);

// The item under a surface point; separators and the frame give -1.
int item_at(const Menu& menu, const MenuGeometry& geometry, display::Point local);

// Where an item's label starts (also where the text cursor rests on it).
display::Point label_origin(const display::Rect& item, const display::Metrics& metrics);

// A popup of `size` anchored at `anchor` by the TPM_* alignment flags, moved
// to lie wholly on `screen`.
display::Rect place_popup(display::Size size, display::Point anchor, UINT flags,
                          const display::Rect& screen);
// A drop-down of `size` opened from a bar item (screen coordinates): below the
// item, else above it, always on `screen`.
display::Rect place_drop_down(display::Size size, const display::Rect& bar_item,
                              const display::Rect& screen);

}  // namespace window_system
