/*
 * Provides integer points, sizes and rectangles as plain values; the Rect operations return new
 * rectangles and leave their operands alone. Nothing forces a Rect to be the right way round, so
 * empty() also covers inverted ones.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace display {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Half-open: right and bottom lie just outside.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Compares edges only, so a rect contains itself.
    bool contains(const Rect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    Rect intersect(const Rect& r) const {
        Rect out{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                 std::min(bottom, r.bottom)};
        // Every empty result becomes the all-zero Rect, so disjoint inputs never yield inverted
        // edges.
        if (out.empty()) return {};
        return out;
    }
    Rect unite(const Rect& r) const {
        // An empty side is skipped, or its edges would stretch the result.
        if (empty()) return r;
        if (r.empty()) return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Moves all four sides inwards; negative values grow it. A width of 10 inset by 6 becomes -2,
    // which empty() reports.
    Rect inset(int dx, int dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    static Rect from_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// 0x00RRGGBB.
using Rgb = std::uint32_t;

}  // namespace display
