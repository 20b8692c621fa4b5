/*
 * Decodes UTF-8 into code points, moving on by a whole sequence where it is valid and by one byte
 * where it is not.
 */
#include "display/text/utf8.h"

namespace display::text {

namespace {

// Continuation bytes a lead byte announces; 0 for a byte that leads nothing.
int continuations(unsigned char c) {
    // 0xC0 and 0xC1 could start nothing but overlong forms, and 0xF5 upwards would pass 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) return 1;
    if (c >= 0xE0 && c <= 0xEF) return 2;
    if (c >= 0xF0 && c <= 0xF4) return 3;
    return 0;
}

}  // namespace

std::vector<std::uint32_t> decode_utf8(std::string_view text) {
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        const int extra = continuations(c);
        // The mask keeps the lead byte's payload: for E2 82 AC extra is 2, so cp runs 0xE2 & 0x0F
        // = 2, 0x82, 0x20AC.
        std::uint32_t cp = c & (0x3Fu >> extra);
        bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char next = p[i + static_cast<std::size_t>(k)];
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < least[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        // ASCII takes this path too, since extra is 0 for it.
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace display::text
