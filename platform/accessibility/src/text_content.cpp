/*
 * Decodes a UTF-8 string into code points once, then answers queries about it by character offset:
 * substrings, the unit around an offset, and where characters lie inside a rectangle. Unit queries
 * go through at_offset, which searches the sorted list that boundaries builds afresh on each call;
 * the before and after queries step from its result. Geometry rests on the line starts and widest
 * line computed by the constructor, which treat the text as a grid of equal cells. Nothing changes
 * after construction, so queries may come in any order.
 */
#include "text_content.h"

#include <algorithm>

#include "display/kit/utf8.h"

namespace accessibility {

namespace {

bool ends_sentence(char32_t c) {
    return c == '.' || c == '!' || c == '?';
}

}  // namespace

// A byte that starts no valid sequence becomes U+FFFD, so offsets always
// count what a reader is sent.
TextContent::TextContent(std::string_view utf8, Box extents)
    : m_chars(display::kit::decode(utf8, display::kit::BadByte::Replacement)), m_extents(extents) {
    m_line_starts.push_back(0);
    // "hello\nhi" gives starts 0 and 6. A text that ends in a newline gets an empty last line,
    // which still takes its share of the height.
    for (std::size_t i = 0; i < m_chars.size(); ++i)
        if (m_chars[i] == '\n') m_line_starts.push_back(static_cast<std::int32_t>(i + 1));
    for (std::size_t l = 0; l < m_line_starts.size(); ++l) {
        // The newline is left out of a line's width, so "hello\nhi" has a widest line of 5. The
        // initial 1 stays when all lines are empty, which keeps the divisions by m_widest valid.
        std::int64_t end = l + 1 < m_line_starts.size() ? m_line_starts[l + 1] - 1 : length();
        m_widest = std::max<std::int64_t>(m_widest, end - m_line_starts[l]);
    }
}

std::string TextContent::substring(std::int64_t start, std::int64_t end) const {
    if (end < 0 || end > length()) end = length();
    // A start at or beyond the end leaves the loop nothing to copy, so the result is empty.
    start = std::clamp<std::int64_t>(start, 0, length());
    std::string out;
    for (std::int64_t i = start; i < end; ++i)
        display::kit::encode(out, m_chars[static_cast<std::size_t>(i)]);
    return out;
}

std::int32_t TextContent::character_at(std::int64_t offset) const {
    if (offset < 0 || offset >= length()) return 0;
    return static_cast<std::int32_t>(m_chars[static_cast<std::size_t>(offset)]);
}

// Does no range check: callers must pass an offset from 0 to length() - 1. Any other character, a
// no-break space included, counts as part of a word.
bool TextContent::space(std::int64_t i) const {
    char32_t c = m_chars[static_cast<std::size_t>(i)];
    return c == ' ' || c == '\t' || c == '\n';
}

// The offsets that start (or, for the *End kinds, end) each unit, with 0 and
// the length always among them.
std::vector<std::int32_t> TextContent::boundaries(Boundary kind) const {
    std::vector<std::int32_t> out{0};
    const std::int32_t n = length();
    for (std::int32_t p = 1; p < n; ++p) {
        bool at = false;
        switch (kind) {
            case Boundary::Char:
                at = true;
                break;
            // "one two" yields 0, 4, 7 here and 0, 3, 7 for WordEnd.
            case Boundary::WordStart:
                at = space(p - 1) && !space(p);
                break;
            case Boundary::WordEnd:
                at = !space(p - 1) && space(p);
                break;
            case Boundary::SentenceStart:
                // The first character after a stop and the spaces after it.
                if (!space(p) && space(p - 1)) {
                    // Walks back over the whole run of spaces, so "Hi.  Yo" finds the stop at 2
                    // from p = 5. Leading spaces end the walk at 0, on a space, which is no stop.
                    std::int32_t q = p - 1;
                    while (q > 0 && space(q)) --q;
                    at = ends_sentence(m_chars[static_cast<std::size_t>(q)]);
                }
                break;
            case Boundary::SentenceEnd:
                // The space is required, so the point in "3.14" ends nothing.
                at = ends_sentence(m_chars[static_cast<std::size_t>(p - 1)]) && space(p);
                break;
            case Boundary::LineStart:
                at = m_chars[static_cast<std::size_t>(p - 1)] == '\n';
                break;
            case Boundary::LineEnd:
                at = m_chars[static_cast<std::size_t>(p)] == '\n';
                break;
        }
        if (at) out.push_back(p);
    }
    // The loop stops short of n because space(p) and m_chars[p] need a real character there. Empty
    // text leaves just 0, too few for a range.
    if (n > 0) out.push_back(n);
    return out;
}

TextRange TextContent::at_offset(std::int32_t offset, std::uint32_t boundary) const {
    if (boundary > static_cast<std::uint32_t>(Boundary::LineEnd) || length() == 0 || offset < 0)
        return {};
    // At the very end the last unit is the one there.
    std::int32_t o = std::min(offset, length() - 1);
    std::vector<std::int32_t> b = boundaries(static_cast<Boundary>(boundary));
    // Since 0 <= o < length, and the list runs from 0 to the length, next is neither the first
    // entry nor past the last. For "one two" by WordStart, offset 5 finds 7 and gives {4, 7}.
    auto next = std::upper_bound(b.begin(), b.end(), o);
    return {*(next - 1), *next};
}

TextRange TextContent::before_offset(std::int32_t offset, std::uint32_t boundary) const {
    TextRange at = at_offset(offset, boundary);
    if (at.start <= 0) return {};
    return at_offset(at.start - 1, boundary);
}

TextRange TextContent::after_offset(std::int32_t offset, std::uint32_t boundary) const {
    TextRange at = at_offset(offset, boundary);
    // An empty range from at_offset means a refused offset or kind, or no text; it ends up here as
    // an empty range at the end.
    if (at.end == at.start || at.end >= length()) return {length(), length()};
    return at_offset(at.end, boundary);
}

TextRange TextContent::string_at_offset(std::int32_t offset, std::uint32_t granularity) const {
    if (length() == 0 || offset < 0) return {};
    std::int32_t o = std::min(offset, length() - 1);
    // Sentence units run up to the next sentence, so "Hi. Yo" gives {0, 4} at offset 0, trimmed to
    // {0, 3}.
    auto trimmed = [&](TextRange r) {
        while (r.end > r.start && space(r.end - 1)) --r.end;
        return r;
    };
    switch (static_cast<Granularity>(granularity)) {
        case Granularity::Char:
            return {o, o + 1};
        case Granularity::Word: {
            // The word, or the run of spaces, under the offset.
            bool s = space(o);
            TextRange r{o, o + 1};
            while (r.start > 0 && space(r.start - 1) == s) --r.start;
            while (r.end < length() && space(r.end) == s) ++r.end;
            return r;
        }
        case Granularity::Sentence:
            return trimmed(at_offset(o, static_cast<std::uint32_t>(Boundary::SentenceStart)));
        case Granularity::Line:
        case Granularity::Paragraph: {
            TextRange r = at_offset(o, static_cast<std::uint32_t>(Boundary::LineStart));
            if (r.end > r.start && m_chars[static_cast<std::size_t>(r.end - 1)] == '\n') --r.end;
            return r;
        }
    }
    return {};
}

std::int64_t TextContent::line_of(std::int64_t offset) const {
    auto next = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), offset);
    return (next - m_line_starts.begin()) - 1;
}

Box TextContent::character_box(std::int64_t offset) const {
    if (offset < 0 || offset >= length()) return {};
    const auto lines = static_cast<std::int64_t>(m_line_starts.size());
    std::int64_t line = line_of(offset);
    std::int64_t column = offset - m_line_starts[static_cast<std::size_t>(line)];
    std::int64_t left = m_extents.x + m_extents.width * column / m_widest;
    // A newline takes no room: it only ends its line.
    bool newline = m_chars[static_cast<std::size_t>(offset)] == '\n';
    // Both edges are computed and then subtracted, so rounding leaves no gaps: width 10 over 3
    // columns gives edges 0, 3, 6, 10.
    std::int64_t right = m_extents.x + m_extents.width * (column + (newline ? 0 : 1)) / m_widest;
    std::int64_t top = m_extents.y + m_extents.height * line / lines;
    std::int64_t bottom = m_extents.y + m_extents.height * (line + 1) / lines;
    return {left, top, right - left, bottom - top};
}

Box TextContent::range_box(std::int64_t start, std::int64_t end) const {
    if (end < 0 || end > length()) end = length();
    start = std::max<std::int64_t>(start, 0);
    Box out;
    bool any = false;
    for (std::int64_t i = start; i < end; ++i) {
        Box b = character_box(i);
        if (!any) {
            out = b;
            any = true;
            continue;
        }
        // The far edges must be taken before out.x and out.y move, as they are derived from the
        // old origin.
        std::int64_t right = std::max(out.x + out.width, b.x + b.width);
        std::int64_t bottom = std::max(out.y + out.height, b.y + b.height);
        out.x = std::min(out.x, b.x);
        out.y = std::min(out.y, b.y);
        out.width = right - out.x;
        out.height = bottom - out.y;
    }
    return out;
}

std::int32_t TextContent::offset_at(std::int64_t x, std::int64_t y) const {
    if (m_extents.width <= 0 || m_extents.height <= 0 || x < m_extents.x || y < m_extents.y ||
        x >= m_extents.x + m_extents.width || y >= m_extents.y + m_extents.height)
        return -1;
    const auto lines = static_cast<std::int64_t>(m_line_starts.size());
    std::int64_t line = (y - m_extents.y) * lines / m_extents.height;
    std::int64_t column = (x - m_extents.x) * m_widest / m_extents.width;
    std::int64_t start = m_line_starts[static_cast<std::size_t>(line)];
    std::int64_t end =
        line + 1 < lines ? m_line_starts[static_cast<std::size_t>(line + 1)] - 1 : length();
    // Right of a shorter line's text there is no character: in that same box, x = 30 gives column
    // 3, and 6 + 3 passes the end at 8.
    if (start + column >= end) return -1;
    return static_cast<std::int32_t>(start + column);
}

}  // namespace accessibility
