/*
 * Draws the application's icon, a small window with a caption and a menu bar, as plain rectangles
 * scaled to the asked size. application_icon_parts() lays them out back to front,
 * application_icon_row() paints one row of them over transparent pixels, and application_icon()
 * joins the rows from the top down into one square image.
 */
#include "display/application_icon.h"

#include <algorithm>

#include "display/colours.h"

namespace display {

std::vector<IconPart> application_icon_parts(int size) {
    if (size <= 0) return {};
    const int margin = size / 16;
    const int border = std::max(1, size / 24);
    const int caption = std::max(3, size / 4);
    const int menu_bar = std::max(1, size / 10);
    // At size 48 the margin is 3, the border 2 and the caption 12, so the outline runs from 6 to
    // 42 downwards and the caption band ends at 18.
    const Rect outline{margin, margin + size / 16, size - margin, size - margin - size / 16};
    const Rect inside = outline.inset(border, border);
    auto band = [&](int top, int bottom) {
        return Rect{inside.left, std::max(inside.top, top), inside.right,
                    std::min(inside.bottom, bottom)};
    };
    const int caption_bottom = outline.top + caption;
    return {
        {outline, colour::DarkShadow},
        {inside, colour::Window},
        {band(inside.top, caption_bottom), colour::Highlight},
        {band(caption_bottom, caption_bottom + menu_bar), colour::Face},
    };
}

void application_icon_row(std::span<const IconPart> parts, int size, int y,
                          std::span<std::uint32_t> out) {
    std::fill(out.begin(), out.end(), 0u);  // transparent
    for (const IconPart& part : parts) {
        const Rect r = part.rect.intersect({0, 0, size, size});
        if (y < r.top || y >= r.bottom) continue;
        // Later parts overwrite earlier ones; the top byte makes the pixel opaque.
        std::fill_n(out.begin() + r.left, std::max(0, r.width()), 0xFF000000u | part.colour);
    }
}

std::vector<std::uint32_t> application_icon(int size) {
    if (size <= 0) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    const std::vector<IconPart> parts = application_icon_parts(size);
    for (int y = 0; y < size; ++y)
        application_icon_row(parts, size, y,
                             std::span(pixels).subspan(static_cast<std::size_t>(y) * size, size));
    return pixels;
}

}  // namespace display
