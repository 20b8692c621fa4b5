/*
 * Turns RGB values into Xft colours, asking Xft the first time and answering from the map
 * afterwards. When allocation is refused on a colormapped visual, the closest existing cell is
 * borrowed and cached likewise.
 */
#include "x11_colours.h"

#include <vector>

#include "x11_calls.h"

namespace display::x11 {

// Needs the display still open.
Colours::~Colours() {
    for (auto& [rgb, entry] : m_colours)
        if (entry.allocated) XftColorFree(m_display, m_visual, m_colormap, &entry.colour);
}

const XftColor* Colours::get(Rgb rgb) {
    rgb &= 0xFFFFFF;
    auto it = m_colours.find(rgb);
    if (it != m_colours.end()) return &it->second.colour;
    XRenderColor value;
    // Times 0x101 spreads 8 bits over the full 16: 0x80 becomes 0x8080, 0xFF becomes 0xFFFF.
    value.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    value.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    value.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    value.alpha = 0xFFFF;
    Entry entry{};
    // Xft allocates a read-only cell where the visual has a colormap.
    entry.allocated = XftColorAllocValue(m_display, m_visual, m_colormap, &value, &entry.colour);
    // A failure is not cached, so the next call tries again.
    if (!entry.allocated && !nearest_entry(value, entry.colour)) return nullptr;
    // Later insertions may rehash the map but never move its elements, so pointers handed out stay
    // valid.
    return &m_colours.emplace(rgb, entry).first->second.colour;
}

bool Colours::nearest_entry(const XRenderColor& want, XftColor& out) {
    // Only a full colormap refuses; a true-colour visual never does.
    if (m_visual->c_class == TrueColor || m_visual->c_class == DirectColor) return false;
    const int count = m_visual->map_entries;
    if (count <= 0) return false;
    std::vector<XColor> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) entries[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(m_display, m_colormap, entries.data(), count);
    auto distance = [&](const XColor& c) {
        // Widened before multiplying: 65535 squared overflows a 32-bit int.
        auto d = [](int a, int b) { return static_cast<long long>(a - b) * (a - b); };
        return d(c.red, want.red) + d(c.green, want.green) + d(c.blue, want.blue);
    };
    const XColor* best = &entries.front();
    // On a tie the lowest pixel wins.
    for (const XColor& c : entries)
        if (distance(c) < distance(*best)) best = &c;
    out.pixel = best->pixel;
    out.color = {best->red, best->green, best->blue, 0xFFFF};
    return true;
}

unsigned long Colours::pixel(Rgb rgb) {
    const XftColor* c = get(rgb);
    return c ? c->pixel : BlackPixel(m_display, DefaultScreen(m_display));
}

}  // namespace display::x11
