#pragma once

#include <vector>

#include "display/geometry.h"
#include "display/popup_placement.h"
#include "display/surface.h"

namespace display::kit {

// The monitor holding p: the one that contains it, else the nearest. The list
// must not be empty.
const Monitor& monitor_at(const std::vector<Monitor>& monitors, Point p);

// A popup of `size` placed by `placement`, its anchor taken relative to
// `owner_origin` (the owner surface's corner in screen coordinates), kept on
// `bounds`. A flip is taken only when the flipped popup fits; then it slides.
Rect place_popup(const PopupPlacement& placement, Point owner_origin, Size size,
                 const Rect& bounds);

// For back ends that know the screen: a surface of `size` placed by
// `placement` on the work area of the monitor that holds the anchor.
Rect place_on_monitors(const PopupPlacement& placement, Point owner_origin, Size size,
                       const std::vector<Monitor>& monitors);

// For back ends that know the screen: the requested parameters with a
// menu's placement turned into its screen rectangle. owner_rect is the
// owner surface's, in screen coordinates (empty for none).
SurfaceParams placed_on_monitors(const SurfaceParams& requested, const Rect& owner_rect,
                                 const std::vector<Monitor>& monitors);

}  // namespace display::kit
