/*
 * Checks that the offsets, unit boundaries, code points and pixel boxes of a text agree with one
 * another. Each test builds small TextContent objects from a UTF-8 string and a box, then compares
 * queried ranges, substrings and coordinates with values worked out by hand. The tests share no
 * state, and they treat out-of-range offsets as ordinary input with a defined answer.
 */
#include "text_content.h"

#include <gtest/gtest.h>

namespace {

using accessibility::Box;
using accessibility::TextContent;
using accessibility::TextRange;

TEST(TextContent, RangesByEveryBoundaryAndGranularity) {
    // "Hi there. Go\nnow": 16 characters on two lines.
    TextContent t("Hi there. Go\nnow", {0, 0, 120, 20});
    // A wrong length would make the offsets below meaningless, so the test stops here.
    ASSERT_EQ(t.length(), 16);
    struct Case {
        const char* what;
        bool string_at;  // GetStringAtOffset, else GetTextAtOffset
        std::uint32_t kind;
        std::int32_t offset;
        TextRange at;
    };
    // The characters are H0 i1, a space at 2, "there." at 3 to 8, a space at 9, G10 o11, the
    // newline at 12 and "now" at 13 to 15. Ranges exclude their end, so word start at 4 gives
    // 3..10 with the space after, and word end at 4 gives 2..9 with the space before.
    const Case cases[] = {
        {"a character", false, 0, 3, {3, 4}},
        {"the last character at the end", false, 0, 16, {15, 16}},
        {"word start: the word and the spaces after it", false, 1, 4, {3, 10}},
        {"word start: in the spaces", false, 1, 9, {3, 10}},
        {"word start: the first word", false, 1, 0, {0, 3}},
        {"word end: the spaces before and the word", false, 2, 4, {2, 9}},
        {"sentence start", false, 3, 11, {10, 16}},
        {"sentence start: the first", false, 3, 2, {0, 10}},
        {"sentence end", false, 4, 2, {0, 9}},
        {"line start: with its newline", false, 5, 4, {0, 13}},
        {"line start: the last line", false, 5, 14, {13, 16}},
        {"line end: with the newline before it", false, 6, 14, {12, 16}},
        {"no such boundary", false, 7, 2, {0, 0}},
        {"a negative offset", false, 1, -5, {0, 0}},
        {"string: a character", true, 0, 1, {1, 2}},
        {"string: the word alone", true, 1, 5, {3, 9}},
        {"string: the spaces alone", true, 1, 2, {2, 3}},
        {"string: the sentence without its spaces", true, 2, 1, {0, 9}},
        {"string: the line without its newline", true, 3, 0, {0, 12}},
        {"string: a paragraph is a line", true, 4, 13, {13, 16}},
        {"string: no such granularity", true, 9, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        TextRange r =
            c.string_at ? t.string_at_offset(c.offset, c.kind) : t.at_offset(c.offset, c.kind);
        EXPECT_EQ(r, c.at) << c.what << ": " << r.start << ".." << r.end;
    }
    // Before and after step over whole units, stopping empty at either end.
    EXPECT_EQ(t.before_offset(4, 1), (TextRange{0, 3}));
    // Offset 1 is already in the first word, so nothing lies before it.
    EXPECT_EQ(t.before_offset(1, 1), (TextRange{0, 0}));
    // The unit at 4 ends at 10, so the next one is "Go" with its newline.
    EXPECT_EQ(t.after_offset(4, 1), (TextRange{10, 13}));
    EXPECT_EQ(t.after_offset(14, 5), (TextRange{16, 16}));
}

TEST(TextContent, SubstringsAndCharactersCountCodePointsAndSurviveAnyOffsets) {
    // Eight bytes but four code points, which take one, two, one and four bytes.
    TextContent t("a\xC3\xA9z\xF0\x9F\x98\x80", {});
    EXPECT_EQ(t.length(), 4);
    EXPECT_EQ(t.substring(1, 3), "\xC3\xA9z");
    // An end of -1 means the end of the text.
    EXPECT_EQ(t.substring(0, -1), "a\xC3\xA9z\xF0\x9F\x98\x80");
    EXPECT_EQ(t.substring(3, 1), "");
    EXPECT_EQ(t.substring(INT32_MIN, INT32_MAX), "a\xC3\xA9z\xF0\x9F\x98\x80");
    EXPECT_EQ(t.character_at(1), 0xE9);
    EXPECT_EQ(t.character_at(3), 0x1F600);
    EXPECT_EQ(t.character_at(4), 0);
    EXPECT_EQ(t.character_at(-1), 0);
    // An offset past the end falls back to the last character, while a negative one gives an empty
    // range.
    EXPECT_EQ(t.at_offset(INT32_MAX, 0), (TextRange{3, 4}));
    EXPECT_EQ(t.at_offset(INT32_MIN, 0), (TextRange{}));
    // Bytes that start no character, a cut-off sequence and an overlong one
    // are one replacement character each, so offsets still count what is sent.
    TextContent bad(
        "\xFF"
        "a\xC3"
        "b\xC0\xAF",
        {});
    // FF, a, C3, b, C0 and AF count one each, so the overlong pair makes two characters.
    EXPECT_EQ(bad.length(), 6);
    EXPECT_EQ(bad.substring(0, 2),
              "\xEF\xBF\xBD"
              "a");
    TextContent empty("", {0, 0, 10, 10});
    EXPECT_EQ(empty.at_offset(0, 5), (TextRange{}));
    EXPECT_EQ(empty.string_at_offset(0, 1), (TextRange{}));
    EXPECT_EQ(empty.offset_at(1, 1), -1);
}

TEST(TextContent, CharactersShareTheirLineAndOffsetsComeBackFromPoints) {
    // Two lines of four and two characters in 40 by 20.
    TextContent t("abcd\nef", {100, 50, 40, 20});
    EXPECT_EQ(t.character_box(0), (Box{100, 50, 10, 10}));
    EXPECT_EQ(t.character_box(3), (Box{130, 50, 10, 10}));
    // Offset 6 is "f", in column 1 of the second line: 100 + 10 across, 50 + 10 down.
    EXPECT_EQ(t.character_box(6), (Box{110, 60, 10, 10}));
    EXPECT_EQ(t.character_box(4), (Box{140, 50, 0, 10}));  // the newline ends its line
    EXPECT_EQ(t.character_box(7), (Box{}));
    EXPECT_EQ(t.character_box(-1), (Box{}));
    EXPECT_EQ(t.range_box(0, 4), (Box{100, 50, 40, 10}));
    // "c" to the end touches both lines, so the box covers the full width of the two.
    EXPECT_EQ(t.range_box(2, -1), (Box{100, 50, 40, 20}));
    EXPECT_EQ(t.range_box(5, 5), (Box{}));
    EXPECT_EQ(t.offset_at(125, 55), 2);
    EXPECT_EQ(t.offset_at(105, 65), 5);
    EXPECT_EQ(t.offset_at(125, 65), -1);  // past the end of the short line
    EXPECT_EQ(t.offset_at(99, 55), -1);
    // Subtracting the box's top from INT64_MIN would overflow, so such a point has to be rejected
    // without it.
    EXPECT_EQ(t.offset_at(INT64_MAX, INT64_MIN), -1);
}

}  // namespace
