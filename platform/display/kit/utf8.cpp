/*
 * Converts between UTF-8 bytes and code points. next_code_point reads and checks a single
 * sequence, and decode calls it repeatedly, turning each byte it rejects into one output value by
 * the chosen rule. encode goes the other way and appends to the caller's string.
 */
#include "display/kit/utf8.h"

namespace display::kit {

namespace {

bool is_scalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

CodePoint next_code_point(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    // Goes through unsigned char because plain char may be signed, which would make bytes from
    // 0x80 up negative.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    // Leads C0, C1 and F5..FF could only start overlong forms or values past
    // U+10FFFF; the ranges below leave them out, and least catches the rest.
    std::size_t length;
    char32_t c;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u, least = 0x10000;
    } else {
        return {};
    }
    // pos is below the size here, so the subtraction cannot wrap.
    if (text.size() - pos < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {};
        // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
        c = (c << 6) | (next & 0x3Fu);
    }
    // E0 80 80 yields 0, below its least of 0x800, and ED A0 80 yields the surrogate 0xD800; both
    // are refused.
    if (c < least || !is_scalar(c)) return {};
    return {c, length};
}

std::vector<char32_t> decode(std::string_view text, BadByte rule) {
    std::vector<char32_t> out;
    // A code point takes at least one byte, so this is enough room for the whole result.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint c = next_code_point(text, pos);
        if (c.length == 0) {
            out.push_back(rule == BadByte::Latin1 ? static_cast<unsigned char>(text[pos])
                                                  : replacement_character);
            // Moves on by a single byte, so a valid character right after a broken sequence is
            // still found: E2 82 41 gives two bad bytes and then A.
            ++pos;
        } else {
            out.push_back(c.value);
            pos += c.length;
        }
    }
    return out;
}

void encode(std::string& out, char32_t c) {
    // Surrogates and values past 0x10FFFF are replaced, so the output stays valid UTF-8.
    if (!is_scalar(c)) c = replacement_character;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace display::kit
