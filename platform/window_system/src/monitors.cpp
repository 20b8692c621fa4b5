/*
 * Picks the rectangle windows may occupy, falling back from a monitor's work area to its full
 * rectangle, then to the whole screen, then to 1024 by 768 without a back end.
 */
#include "monitors.h"

#include "display/backend.h"
#include "display/kit/popup_placement.h"
#include "system_access.h"

namespace window_system {

namespace {

display::Rect usable(const display::Monitor& m) {
    return m.work_area.empty() ? m.rect : m.work_area;
}

}  // namespace

display::Rect work_area_at(POINT p) {
    if (!backend()) return {0, 0, 1024, 768};
    std::vector<display::Monitor> monitors = backend()->monitors();
    if (monitors.empty()) return display::Rect::from_size({0, 0}, backend()->metrics().screen);
    return usable(display::kit::monitor_at(monitors, {p.x, p.y}));
}

display::Rect primary_work_area() {
    if (!backend()) return {0, 0, 1024, 768};
    std::vector<display::Monitor> monitors = backend()->monitors();
    if (monitors.empty()) return display::Rect::from_size({0, 0}, backend()->metrics().screen);
    // With no monitor marked primary, the first one reported serves.
    for (const display::Monitor& m : monitors)
        if (m.primary) return usable(m);
    return usable(monitors.front());
}

display::Rect work_area_for(const RECT& r) {
    // Only the centre decides: a rectangle from 100 to 300 across is looked up at x = 200.
    return work_area_at({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

}  // namespace window_system
