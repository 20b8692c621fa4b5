/*
 * Turns popup placements into the numbers an xdg_positioner takes. positioner_for() looks the
 * anchor and gravity sides up in one table and gathers slide and flip as bits, while
 * placement_from_rect() makes a placement out of a bare rectangle.
 */
#include "positioner.h"

#include <algorithm>

namespace display::wayland {

namespace {

using Side = PopupPlacement::Side;

// xdg_positioner's anchor and gravity share one numbering.
enum : std::uint32_t {
    none = 0,
    top = 1,
    bottom = 2,
    left = 3,
    right = 4,
    top_left = 5,
    bottom_left = 6,
    top_right = 7,
    bottom_right = 8,
};

enum : std::uint32_t {
    slide_x = 1,
    slide_y = 2,
    flip_x = 4,
    flip_y = 8,
};

// Start on x with End on y gives bottom_left, 6. The indexing relies on Side counting Start,
// Middle, End from 0.
std::uint32_t edge(Side x, Side y) {
    static constexpr std::uint32_t table[3][3] = {
        // y: Start     Middle  End
        {top_left, left, bottom_left},    // x Start
        {top, none, bottom},              // x Middle
        {top_right, right, bottom_right}  // x End
    };
    return table[static_cast<int>(x)][static_cast<int>(y)];
}

}  // namespace

PositionerRequest positioner_for(const PopupPlacement& p, Size size) {
    PositionerRequest s;
    // The protocol takes a size of zero or less as an error, so 1 is the least.
    s.size = {std::max(1, size.width), std::max(1, size.height)};
    s.anchor = Rect::from_size({p.anchor.left, p.anchor.top},
                               {std::max(1, p.anchor.width()), std::max(1, p.anchor.height())});
    s.anchor_edge = edge(p.x.anchor, p.y.anchor);
    s.gravity = edge(p.x.gravity, p.y.gravity);
    if (p.x.slide) s.constraint_adjustment |= slide_x;
    if (p.y.slide) s.constraint_adjustment |= slide_y;
    if (p.x.flip) s.constraint_adjustment |= flip_x;
    if (p.y.flip) s.constraint_adjustment |= flip_y;
    return s;
}

PopupPlacement placement_from_rect(const Rect& popup, Point owner_origin) {
    PopupPlacement p;
    p.anchor = Rect::from_size({popup.left - owner_origin.x, popup.top - owner_origin.y}, {});
    // Gravity End on both axes makes the popup grow right and down from the anchor.
    p.x = {Side::Start, Side::End, true, true};
    p.y = {Side::Start, Side::End, true, true};
    return p;
}

}  // namespace display::wayland
