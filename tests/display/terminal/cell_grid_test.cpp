/*
 * Checks the character grid by drawing into small grids and reading cells back, either one at a
 * time or as a whole row joined into a string. The cases cover clipping, characters two columns
 * wide, bytes that must not be passed on, and box borders in both character sets. The fixture sets
 * the locale before each test, because the widths used when drawing depend on it.
 */
#include "cell_grid.h"

#include <gtest/gtest.h>

#include <clocale>

namespace display::terminal {
namespace {

// Character widths come from the C library, which knows them in a UTF-8 locale.
class CellGrid : public testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

// Skips the tail cell of a wide character, so three wide characters filling six cells read back as
// three characters. The grid type is written with its namespace because the fixture of the same
// name hides it here.
std::string row(const terminal::CellGrid& g, int y) {
    std::string out;
    for (int x = 0; x < g.size().width; ++x) {
        const Cell& c = g.at(x, y);
        if (c.kind == CellKind::WideTail) continue;
        out += c.text();
    }
    return out;
}

// Drawing starts at column -2, so a and b fall off the left and c lands in column 0. The clip ends
// before column 6, which leaves c to h visible and the last two cells blank with their default
// foreground.
TEST_F(CellGrid, TextIsClippedAndKeepsTheBackground) {
    terminal::CellGrid g({8, 2});
    g.fill(g.bounds(), 0x112233);
    g.draw_text({-2, 0}, "abcdefghijk", 0xFFFFFF, {0, 0, 6, 2}, Charset::Utf8);
    EXPECT_EQ(row(g, 0), "cdefgh  ");
    EXPECT_EQ(g.at(1, 0).bg, 0x112233u);
    EXPECT_EQ(g.at(1, 0).fg, 0xFFFFFFu);
    EXPECT_EQ(g.at(6, 0).fg, default_colour);
}

TEST_F(CellGrid, WideCharactersStayWholeWhenOverwritten) {
    terminal::CellGrid g({6, 1});
    g.draw_text({0, 0}, "\u65E5\u672C\u8A9E", 0, g.bounds(), Charset::Utf8);
    EXPECT_EQ(row(g, 0), "\u65E5\u672C\u8A9E");
    // Writing over the right half of the middle one blanks its left half.
    g.draw_text({3, 0}, "x", 0, g.bounds(), Charset::Utf8);
    // The wide characters occupy columns 0-1, 2-3 and 4-5, so x in column 3 hits the second half
    // of the middle one and column 2 turns into a space.
    EXPECT_EQ(row(g, 0), "\u65E5 x\u8A9E");
    // One that does not fit before the clip edge shows as a blank.
    g.draw_text({4, 0}, "\u65E5", 0, {0, 0, 5, 1}, Charset::Utf8);
    EXPECT_EQ(g.at(4, 0).text(), " ");
    EXPECT_EQ(g.at(4, 0).kind, CellKind::Narrow);
    // Column 5 held the tail of the third character. Once its head in column 4 is replaced, the
    // tail must become an ordinary cell too, although it lies outside the clip.
    EXPECT_EQ(g.at(5, 0).kind, CellKind::Narrow);
}

TEST_F(CellGrid, ControlAndInvalidBytesNeverReachTheTerminal) {
    terminal::CellGrid g({8, 1});
    g.draw_text({0, 0}, "a\x1b[2Jb\xff", 0, g.bounds(), Charset::Utf8);
    EXPECT_EQ(row(g, 0), "a?[2Jb? ");
    terminal::CellGrid ascii({4, 1});
    ascii.draw_text({0, 0}, "\u00E9\u65E5e\u0301", 0, ascii.bounds(), Charset::Ascii);
    // In ASCII the accented letter and the wide character each become one question mark in one
    // cell, and the combining accent after e takes no cell.
    EXPECT_EQ(row(ascii, 0), "??e ");
}

TEST_F(CellGrid, BoxesUseLineCharactersOrAscii) {
    struct Case {
        Charset charset;
        const char* top;
        const char* middle;
        const char* bottom;
    };
    for (const Case& c : {Case{Charset::Utf8, "\u250C\u2500\u2500\u2510", "\u2502  \u2502",
                               "\u2514\u2500\u2500\u2518"},
                          Case{Charset::Ascii, "+--+", "|  |", "+--+"}}) {
        terminal::CellGrid g({4, 3});
        g.draw_box(g.bounds(), 0x646464, 0, g.bounds(), c.charset);
        EXPECT_EQ(row(g, 0), c.top);
        EXPECT_EQ(row(g, 1), c.middle);
        EXPECT_EQ(row(g, 2), c.bottom);
    }
}

TEST_F(CellGrid, ABoxInTheBackgroundColourTakesTheContrastColour) {
    terminal::CellGrid g({3, 3});
    g.fill(g.bounds(), 0xF0F0F0);
    // The line colour equals the fill and would be invisible, so the next argument is the colour
    // expected in the border cells.
    g.draw_box(g.bounds(), 0xF0F0F0, 0x696969, g.bounds(), Charset::Utf8);
    EXPECT_EQ(g.at(0, 0).fg, 0x696969u);
}

}  // namespace
}  // namespace display::terminal
