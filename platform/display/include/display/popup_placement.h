#pragma once

#include "display/geometry.h"

namespace display {

// Where a popup goes, relative to its owner, in the manner of xdg_positioner:
// a point of the anchor rectangle, the direction the popup grows from it, and
// what may be done when that runs off the monitor. Back ends that know the
// screen place it with the kit's place_popup; one that cannot (Wayland)
// hands it on.
struct PopupPlacement {
    // Which way the popup grows from the anchor point on one axis, and which
    // end of the anchor's span that point is.
    enum class Side { Start, Middle, End };
    struct Axis {
        Side anchor = Side::Start;  // Start: left or top edge of the anchor
        Side gravity = Side::End;   // End: the popup grows right or down
        bool flip = false;          // may grow the other way from the opposite end
        bool slide = false;         // may be pushed back onto the monitor
    };
    Rect anchor;  // owner-surface coordinates; may be empty (a point)
    Axis x;
    Axis y;
};

struct Monitor {
    Rect rect;       // screen coordinates
    Rect work_area;  // rect less panels and docks
    bool primary = false;
};

}  // namespace display
