#pragma once

#include <pixman.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace display::text {

// One rendered glyph: an alpha mask (null for blank ones such as the space)
// placed relative to the pen on the baseline, and how far the pen moves.
struct Glyph {
    pixman_image_t* mask = nullptr;
    int left = 0;  // from the pen to the mask's left edge
    int top = 0;   // from the baseline up to the mask's top edge
    int advance = 0;
};

// Glyphs by code point, rendered once. The cache is bounded: past `limit`
// entries it starts over, so text from outside cannot grow it without end.
class GlyphCache {
  public:
    using Render = std::function<bool(std::uint32_t code_point, Glyph& out)>;
    explicit GlyphCache(Render render, std::size_t limit = 2048)
        : m_render(std::move(render)), m_limit(limit) {}
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache() { clear(); }

    // Null when the font cannot render it at all.
    const Glyph* get(std::uint32_t code_point);
    void clear();
    std::size_t size() const { return m_glyphs.size(); }

  private:
    Render m_render;
    std::size_t m_limit;
    std::unordered_map<std::uint32_t, Glyph> m_glyphs;
};

}  // namespace display::text
