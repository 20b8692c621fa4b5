#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "display/geometry.h"

namespace display {

// The system's application icon, drawn here rather than loaded: a small
// window with a caption and a menu bar. The back ends hand it to the desktop
// and the installed icons are made from the same parts, so the launcher and
// the window show one picture.

// One filled rectangle of the icon at a given size; later parts cover earlier ones.
struct IconPart {
    Rect rect;
    Rgb colour;
};
std::vector<IconPart> application_icon_parts(int size);

// The parts rasterised; pixels are 0xAARRGGBB, row by row, transparent
// where no part lies.
std::vector<std::uint32_t> application_icon(int size);

// Row y of that, from the parts of the same size, into out's size pixels;
// for a consumer that takes the icon a piece at a time.
void application_icon_row(std::span<const IconPart> parts, int size, int y,
                          std::span<std::uint32_t> out);

}  // namespace display
