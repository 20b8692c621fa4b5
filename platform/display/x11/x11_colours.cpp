#include "x11_colours.h"

namespace display::x11 {

Colours::~Colours() {
    for (auto& [rgb, colour] : m_colours) XftColorFree(m_display, m_visual, m_colormap, &colour);
}

const XftColor* Colours::get(Rgb rgb) {
    rgb &= 0xFFFFFF;
    auto it = m_colours.find(rgb);
    if (it != m_colours.end()) return &it->second;
    XRenderColor value;
    value.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    value.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    value.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    value.alpha = 0xFFFF;
    XftColor colour;
    if (!XftColorAllocValue(m_display, m_visual, m_colormap, &value, &colour)) return nullptr;
    return &m_colours.emplace(rgb, colour).first->second;
}

unsigned long Colours::pixel(Rgb rgb) {
    const XftColor* c = get(rgb);
    return c ? c->pixel : BlackPixel(m_display, DefaultScreen(m_display));
}

}  // namespace display::x11
