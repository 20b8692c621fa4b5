/*
 * Turns a 24-bit RGB colour into a terminal colour index by weighted squared distance. With 256
 * colours, nearest() compares just two candidates, the closest cube entry and the closest grey;
 * with 8 or 16 it searches the ANSI table, and with fewer it gives up with -1.
 */
#include "palette.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace display::terminal {
namespace {

struct Channels {
    int r, g, b;
};

Channels split(Rgb rgb) {
    return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
            static_cast<int>(rgb & 0xFF)};
}

int distance(Channels a, Channels b) {
    // Weighted toward green, the way the eye judges brightness.
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// xterm's defaults for the ANSI colours.
constexpr Channels ansi[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr int cube_level[6] = {0, 95, 135, 175, 215, 255};

int nearest_cube_level(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(cube_level[i] - v) < std::abs(cube_level[best] - v)) best = i;
    return best;
}

}  // namespace

Palette::Palette(int colours) : m_colours(colours) {}

bool Palette::is_dark(Rgb rgb) {
    Channels c = split(rgb);
    // The weights add up to 1000, so the limit is 128 on the 0 to 255 scale, in integers.
    return 299 * c.r + 587 * c.g + 114 * c.b < 128 * 1000;
}

int Palette::nearest(Rgb rgb) const {
    Channels c = split(rgb);
    if (m_colours >= 256) {
        Channels cube{cube_level[nearest_cube_level(c.r)], cube_level[nearest_cube_level(c.g)],
                      cube_level[nearest_cube_level(c.b)]};
        // 0xFF8700 has cube steps 5, 2 and 0, so its index is 16 + 180 + 12 + 0 = 208.
        int cube_index = 16 + 36 * nearest_cube_level(c.r) + 6 * nearest_cube_level(c.g) +
                         nearest_cube_level(c.b);
        // Adding 5 rounds to the nearest step of 10: an average of 128 gives 125 / 10 = 12, grey
        // 128, index 244.
        int grey_step = std::min(23, std::max(0, ((c.r + c.g + c.b) / 3 - 8 + 5) / 10));
        int grey = 8 + 10 * grey_step;
        if (distance(c, {grey, grey, grey}) < distance(c, cube)) return 232 + grey_step;
        return cube_index;
    }
    if (m_colours < 8) return -1;
    int count = m_colours >= 16 ? 16 : 8;
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
        int d = distance(c, ansi[i]);
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

}  // namespace display::terminal
