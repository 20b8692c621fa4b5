#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "display/popup_placement.h"
#include "x11_xlib.h"

namespace display::x11 {

// One monitor as the server names it.
struct ReportedMonitor {
    Rect rect;
    bool primary = false;
};

// The monitors to lay windows out on: those reported, cut to the screen (a
// monitor left empty is dropped), exactly one of them primary, and each with
// its part of the window manager's work area (where that leaves it nothing,
// the whole monitor). Without any, one monitor of the whole screen.
std::vector<Monitor> combine_monitors(const std::vector<ReportedMonitor>& reported, Size screen,
                                      const std::optional<Rect>& work_area);

// The current desktop's rectangle of a _NET_WORKAREA value (four numbers a
// desktop); nullopt where there is none or it is empty. A desktop past the
// end reads the first, as a pager's may be out of step with the list.
std::optional<Rect> work_area_of(const std::vector<long>& values, long desktop);

// Whether the current desktop's work area is the same whichever desktop is
// current (one desktop, or the same area on each), so the current desktop
// need not be asked for.
bool same_work_area_on_every_desktop(const std::vector<long>& values);

// The RandR 1.5 monitors; empty when the server has none to say.
std::vector<ReportedMonitor> read_randr_monitors(Display* display, Window root);

// The root's CARDINAL property as longs; empty when it is not set.
std::vector<long> read_cardinals(Display* display, Window root, Atom property);

inline bool same_monitors(const std::vector<Monitor>& a, const std::vector<Monitor>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.rect == y.rect && x.work_area == y.work_area && x.primary == y.primary;
    });
}

}  // namespace display::x11
