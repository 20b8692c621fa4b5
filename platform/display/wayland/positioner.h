#pragma once

#include <cstdint>

#include "display/geometry.h"
#include "display/popup_placement.h"

namespace display::wayland {

// What an xdg_positioner is told, in the protocol's own values.
struct PositionerRequest {
    Size size;
    Rect anchor;  // relative to the parent surface, never empty
    std::uint32_t anchor_edge = 0;
    std::uint32_t gravity = 0;
    std::uint32_t constraint_adjustment = 0;
    friend bool operator==(const PositionerRequest&, const PositionerRequest&) = default;
};

// A placement as the compositor's positioner rules say it: an empty anchor
// becomes one pixel, flip and slide become constraint adjustments.
PositionerRequest positioner_for(const PopupPlacement& placement, Size size);

// For a caller that gives only where it wants the popup (screen coordinates):
// its corner as a one-pixel anchor relative to the owner's origin, growing
// right and down, flipped or slid by the compositor at the edges.
PopupPlacement placement_from_rect(const Rect& popup, Point owner_origin);

}  // namespace display::wayland
