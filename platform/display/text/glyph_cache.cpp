/*
 * Looks glyphs up by code point and renders on a miss; the map owns the masks, so a returned
 * pointer lasts until clear(), which get() itself calls when full.
 */
#include "display/text/glyph_cache.h"

#include "display/text/pixel_calls.h"

namespace display::text {

const Glyph* GlyphCache::get(std::uint32_t code_point) {
    if (auto it = m_glyphs.find(code_point); it != m_glyphs.end()) return &it->second;
    Glyph g;
    if (!m_render || !m_render(code_point, g)) return nullptr;
    if (m_glyphs.size() >= m_limit) clear();
    return &m_glyphs.emplace(code_point, g).first->second;
}

void GlyphCache::clear() {
    for (auto& [cp, g] : m_glyphs)
        if (g.mask) pixman_image_unref(g.mask);
    m_glyphs.clear();
}

}  // namespace display::text
