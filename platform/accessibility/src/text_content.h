#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A label's text as AT-SPI's Text interface reads it: offsets in characters,
// boundaries of characters, words, sentences and lines, and where each
// character lies. Pure, so every boundary is tested by a table.
namespace accessibility {

// A rectangle in 64 bits: what a peer's coordinates are added to.
struct Box {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

struct TextRange {
    std::int32_t start = 0, end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// AtspiTextBoundaryType and AtspiTextGranularity.
enum class Boundary : std::uint32_t {
    Char = 0,
    WordStart,
    WordEnd,
    SentenceStart,
    SentenceEnd,
    LineStart,
    LineEnd
};
enum class Granularity : std::uint32_t { Char = 0, Word, Sentence, Line, Paragraph };

class TextContent {
  public:
    // extents: where the whole text lies; its lines share the height evenly.
    TextContent(std::string_view utf8, Box extents);

    std::int32_t length() const { return static_cast<std::int32_t>(m_chars.size()); }
    // end < 0 means the end; the range is clamped to the text.
    std::string substring(std::int64_t start, std::int64_t end) const;
    std::int32_t character_at(std::int64_t offset) const;

    // The GetText{At,Before,After}Offset ranges for an AtspiTextBoundaryType.
    TextRange at_offset(std::int32_t offset, std::uint32_t boundary) const;
    TextRange before_offset(std::int32_t offset, std::uint32_t boundary) const;
    TextRange after_offset(std::int32_t offset, std::uint32_t boundary) const;
    // GetStringAtOffset's range for an AtspiTextGranularity.
    TextRange string_at_offset(std::int32_t offset, std::uint32_t granularity) const;

    // Empty for an offset outside the text. The window system lays a line
    // out as one string, so each character of a line is given an equal share
    // of the widest line's width.
    Box character_box(std::int64_t offset) const;
    Box range_box(std::int64_t start, std::int64_t end) const;
    // -1 where no character lies.
    std::int32_t offset_at(std::int64_t x, std::int64_t y) const;

  private:
    std::vector<std::int32_t> boundaries(Boundary kind) const;
    bool space(std::int64_t i) const;
    std::int64_t line_of(std::int64_t offset) const;

    std::vector<char32_t> m_chars;
    std::vector<std::int32_t> m_line_starts;
    std::int64_t m_widest = 1;
    Box m_extents;
};

}  // namespace accessibility
