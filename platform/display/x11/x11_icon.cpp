#include "x11_icon.h"

#include <algorithm>

#include "display/colours.h"

namespace display::x11 {

namespace {

constexpr std::uint32_t opaque(Rgb rgb) {
    return 0xFF000000u | rgb;
}

}  // namespace

std::vector<std::uint32_t> application_icon(int size) {
    if (size <= 0) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);  // transparent
    const int margin = size / 16;
    const int border = std::max(1, size / 24);
    const int caption = std::max(3, size / 4);
    const int menu_bar = std::max(1, size / 10);
    const int left = margin, top = margin + size / 16, right = size - margin,
              bottom = size - margin - size / 16;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            std::uint32_t p;
            if (x < left + border || x >= right - border || y < top + border ||
                y >= bottom - border)
                p = opaque(colour::DarkShadow);
            else if (y < top + caption)
                p = opaque(colour::Highlight);
            else if (y < top + caption + menu_bar)
                p = opaque(colour::Face);
            else
                p = opaque(colour::Window);
            pixels[static_cast<std::size_t>(y) * size + x] = p;
        }
    }
    return pixels;
}

std::vector<unsigned long> application_icon_property() {
    std::vector<unsigned long> data;
    for (int size : {16, 32, 48}) {
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        for (std::uint32_t p : application_icon(size)) data.push_back(p);
    }
    return data;
}

}  // namespace display::x11
