/*
 * Adds constructors, comparison, sizes and pointer conversions to the window system's plain point
 * and rectangle, so that either can be passed straight to its calls.
 */
#pragma once

#include "window_system/window_system.h"

class CPoint : public POINT {
  public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT p) : POINT(p) {}
    operator LPPOINT() { return this; }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CRect : public RECT {
  public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // 32-bit wrap-around, as callers of rectDefault expect.
    int Width() const {
        // Unsigned subtraction wraps where signed would overflow: left INT_MIN and right 0 give
        // INT_MIN.
        return static_cast<int>(static_cast<unsigned>(right) - static_cast<unsigned>(left));
    }
    int Height() const {
        return static_cast<int>(static_cast<unsigned>(bottom) - static_cast<unsigned>(top));
    }
    operator LPCRECT() const { return this; }
};
