/*
 * Turns a popup's anchor, direction and size into a screen rectangle. placed_on_monitors hands a
 * menu's placement to place_on_monitors, which picks a monitor and its usable area; place_popup
 * then solves x and y separately through place_axis. No state is kept between calls, and right and
 * bottom edges are exclusive throughout.
 */
#include "display/kit/popup_placement.h"

#include <algorithm>
#include <cstdlib>

#include "display/surface.h"

namespace display::kit {

namespace {

using Side = PopupPlacement::Side;
using Axis = PopupPlacement::Axis;

Side opposite(Side s) {
    return s == Side::Start ? Side::End : s == Side::End ? Side::Start : Side::Middle;
}

int start_on_axis(int low, int high, const Axis& axis, int length) {
    int at = axis.anchor == Side::Start ? low : axis.anchor == Side::End ? high : (low + high) / 2;
    switch (axis.gravity) {
        case Side::End:
            return at;
        case Side::Start:
            return at - length;
        case Side::Middle:
            return at - length / 2;
    }
    return at;
}

// A popup of 80 starting at 120 just fits bounds 0 to 200, since high is exclusive.
bool fits(int start, int length, int low, int high) {
    return start >= low && start + length <= high;
}

// A popup larger than the bounds shows its start.
int slide(int start, int length, int low, int high) {
    // The low edge is applied last so that it wins: length 300 at 10 in 0 to 200 moves to -100,
    // then to 0.
    if (start + length > high) start = high - length;
    return std::max(start, low);
}

// With an anchor from 100 to 150, anchor End, gravity End, length 80 and bounds 0 to 200, the
// start is 150 and overflows; flipped, it is 100 - 80 = 20, which fits. Without flip, slide would
// give 120.
int place_axis(int anchor_low, int anchor_high, const Axis& axis, int length, int low, int high) {
    int start = start_on_axis(anchor_low, anchor_high, axis, length);
    if (!fits(start, length, low, high) && axis.flip) {
        Axis flipped{opposite(axis.anchor), opposite(axis.gravity), false, false};
        int other = start_on_axis(anchor_low, anchor_high, flipped, length);
        if (fits(other, length, low, high)) start = other;
    }
    if (axis.slide) start = slide(start, length, low, high);
    return start;
}

// Squared, since it serves only for comparison. A point at r.right is already 1 outside.
long distance_to(const Rect& r, Point p) {
    long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

}  // namespace

const Monitor& monitor_at(const std::vector<Monitor>& monitors, Point p) {
    const Monitor* best = &monitors.front();
    for (const Monitor& m : monitors) {
        if (m.rect.contains(p)) return m;
        // Strictly less, so on a tie the earlier monitor stays.
        if (distance_to(m.rect, p) < distance_to(best->rect, p)) best = &m;
    }
    return *best;
}

Rect place_popup(const PopupPlacement& placement, Point owner_origin, Size size,
                 const Rect& bounds) {
    Rect anchor = placement.anchor.offset(owner_origin.x, owner_origin.y);
    int x =
        place_axis(anchor.left, anchor.right, placement.x, size.width, bounds.left, bounds.right);
    int y =
        place_axis(anchor.top, anchor.bottom, placement.y, size.height, bounds.top, bounds.bottom);
    return Rect::from_size({x, y}, size);
}

Rect place_on_monitors(const PopupPlacement& placement, Point owner_origin, Size size,
                       const std::vector<Monitor>& monitors) {
    Point anchor{owner_origin.x + placement.anchor.left, owner_origin.y + placement.anchor.top};
    // With no monitor to bound it, the popup's corner goes to the anchor's, whatever sides were
    // asked.
    if (monitors.empty()) return Rect::from_size(anchor, size);
    const Monitor& m = monitor_at(monitors, anchor);
    Rect bounds = m.work_area.empty() ? m.rect : m.work_area;
    return place_popup(placement, owner_origin, size, bounds);
}

SurfaceParams placed_on_monitors(const SurfaceParams& requested, const Rect& owner_rect,
                                 const std::vector<Monitor>& monitors) {
    SurfaceParams params = requested;
    if (requested.placement)
        params.rect =
            place_on_monitors(*requested.placement, {owner_rect.left, owner_rect.top},
                              {requested.rect.width(), requested.rect.height()}, monitors);
    return params;
}

}  // namespace display::kit
