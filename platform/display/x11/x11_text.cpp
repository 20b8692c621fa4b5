/*
 * Converts between code points, UTF-8 and Latin-1. Both string converters walk their input with
 * the same strict decoder, which moves the index past a good sequence and leaves it alone on a bad
 * one. On failure they take exactly one byte as Latin-1 and try again at the next, so any input
 * gets through to its end.
 */
#include "x11_text.h"

#include <cstdint>
#include <optional>

#include "x11_calls.h"

namespace display::x11 {

namespace {

// Decodes one UTF-8 sequence at text[i]; nullopt when it is malformed,
// overlong or a surrogate.
std::optional<unsigned long> decode(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int extra;
    unsigned long c;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // The index of the last byte needed: a three-byte sequence at 5 needs text[7], so a size of 7
    // fails here.
    if (i + extra >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    // The smallest value for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += extra + 1;
    return c;
}

}  // namespace

void append_utf8(std::string& out, unsigned long c) {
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

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        if (auto c = decode(text, i)) {
            out.append(text.substr(start, i - start));
        } else {
            // A lone byte E9 is written as C3 A9. Scanning resumes one byte later, so a valid
            // sequence right after a bad byte is kept.
            append_utf8(out, static_cast<unsigned char>(text[start]));
            i = start + 1;
        }
    }
    return out;
}

std::string to_latin1(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t start = i;
        auto c = decode(utf8, i);
        if (!c) {
            out += utf8[start];  // already a Latin-1 byte, as to_valid_utf8 reads it
            i = start + 1;
        } else {
            out += *c <= 0xFF ? static_cast<char>(*c) : '?';
        }
    }
    return out;
}

}  // namespace display::x11
