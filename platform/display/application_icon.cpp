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

std::vector<std::uint32_t> application_icon(int size) {
    if (size <= 0) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);  // transparent
    for (const IconPart& part : application_icon_parts(size)) {
        const Rect r = part.rect.intersect({0, 0, size, size});
        for (int y = r.top; y < r.bottom; ++y)
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * size + r.left,
                        std::max(0, r.width()), 0xFF000000u | part.colour);
    }
    return pixels;
}

}  // namespace display
