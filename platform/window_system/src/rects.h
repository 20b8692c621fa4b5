#pragma once

#include <algorithm>

#include "display/geometry.h"
#include "window_system/win_types.h"

// RECTs as the window system keeps them, and the back end's rectangles.
namespace window_system {

inline display::Rect to_display(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline RECT to_rect(const display::Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline bool rect_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT rect_union(const RECT& a, const RECT& b) {
    if (rect_empty(a)) return b;
    if (rect_empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace window_system
