#include "renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace display::terminal {
namespace {

class RendererTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(load_capabilities("xterm-256color", -1, caps, error)) << error;
    }
    Capabilities caps;
};

TEST_F(RendererTest, WritesOnlyWhatChanged) {
    Renderer r(caps, {20, 5});
    CellGrid g({20, 5});
    g.fill(g.bounds(), 0xF0F0F0);
    std::string out;
    r.render(g, std::nullopt, out);
    EXPECT_FALSE(out.empty());

    out.clear();
    r.render(g, std::nullopt, out);
    EXPECT_EQ(out, "") << "nothing changed, nothing written";

    g.draw_text({5, 3}, "XY", 0xF0F0F0, g.bounds(), Charset::Utf8);
    out.clear();
    r.render(g, std::nullopt, out);
    // One move, one colour, two characters.
    EXPECT_EQ(out, caps.move_to(5, 3) + caps.foreground(Palette(256).nearest(0xF0F0F0)) + "XY");
}

TEST_F(RendererTest, PlacesAndHidesTheCursor) {
    Renderer r(caps, {10, 3});
    CellGrid g({10, 3});
    std::string out;
    r.render(g, Point{4, 1}, out);
    EXPECT_NE(out.find(caps.show_cursor), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - caps.show_cursor.size() - caps.move_to(4, 1).size()),
              caps.move_to(4, 1) + caps.show_cursor);
    out.clear();
    r.render(g, std::nullopt, out);
    EXPECT_EQ(out, caps.hide_cursor);
}

TEST_F(RendererTest, InvalidateRewritesEverything) {
    Renderer r(caps, {4, 2});
    CellGrid g({4, 2});
    g.draw_text({0, 0}, "abcd", 0, g.bounds(), Charset::Utf8);
    g.draw_text({0, 1}, "efgh", 0, g.bounds(), Charset::Utf8);
    std::string out;
    r.render(g, std::nullopt, out);
    r.invalidate();
    out.clear();
    r.render(g, std::nullopt, out);
    EXPECT_EQ(out.find(caps.clear), 0u + caps.reset_attributes.size());
    for (const char* s : {"abcd", "efgh"}) EXPECT_NE(out.find(s), std::string::npos);
}

TEST_F(RendererTest, AfterTheClearBlanksInTheTerminalsColoursAreNotWritten) {
    Renderer r(caps, {30, 4});
    CellGrid g({30, 4});
    g.draw_text({2, 1}, "ab", 0, g.bounds(), Charset::Utf8);
    std::string out;
    r.render(g, std::nullopt, out);
    EXPECT_EQ(out.find(caps.clear), caps.reset_attributes.size());
    EXPECT_EQ(out.find(' '), std::string::npos) << "blanks written after the clear";
    EXPECT_NE(out.find("ab"), std::string::npos);

    // Without a clear (nor an erase in place), the whole screen has to be written.
    Capabilities no_clear = caps;
    no_clear.clear.clear();
    no_clear.ech_template.clear();
    Renderer plain(no_clear, {30, 4});
    out.clear();
    plain.render(g, std::nullopt, out);
    EXPECT_GE(std::count(out.begin(), out.end(), ' '), 30 * 4 - 2);
}

TEST_F(RendererTest, LongBlankRunsAreErasedInPlace) {
    ASSERT_TRUE(caps.back_colour_erase);
    ASSERT_FALSE(caps.erase_cells(1).empty());
    Renderer r(caps, {30, 3});
    CellGrid g({30, 3});
    g.fill(g.bounds(), 0xFFFFFF);
    g.draw_text({2, 1}, "ab", 0, g.bounds(), Charset::Utf8);
    std::string out;
    r.render(g, std::nullopt, out);
    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + s.size()))
            ++n;
        return n;
    };
    // Whole rows, the last one too (erasing never scrolls), and the run after "ab".
    EXPECT_EQ(count(caps.erase_cells(30)), 2u);
    EXPECT_EQ(count(caps.erase_cells(26)), 1u);
    EXPECT_NE(out.find("ab"), std::string::npos);
    // The two blanks before "ab" are too few to be worth an erase.
    EXPECT_EQ(count(caps.erase_cells(2)), 0u);

    // What was erased counts as shown: nothing is left to write.
    out.clear();
    r.render(g, std::nullopt, out);
    EXPECT_EQ(out, "");

    // A terminal whose erase leaves its own colours gets no erase at all.
    Capabilities no_bce = caps;
    no_bce.back_colour_erase = false;
    Renderer plain(no_bce, {30, 3});
    out.clear();
    plain.render(g, std::nullopt, out);
    EXPECT_EQ(out.find(caps.erase_cells(30)), std::string::npos);
}

TEST(Palette, MapsTheSystemColoursSensibly) {
    Palette p256(256), p8(8), none(0);
    EXPECT_EQ(p256.nearest(0x000000), 16);
    EXPECT_EQ(p256.nearest(0xFFFFFF), 231);
    EXPECT_EQ(p256.nearest(0x0078D7), 16 + 36 * 0 + 6 * 2 + 4);  // highlight: a blue of the cube
    EXPECT_EQ(p256.nearest(0x6D6D6D), 232 + 10);                 // grey text: the grey ramp
    EXPECT_EQ(p8.nearest(0xF0F0F0), 7);
    EXPECT_EQ(p8.nearest(0x000000), 0);
    // With eight colours the highlight still stands apart from menus and text.
    EXPECT_NE(p8.nearest(0x0078D7), 7);
    EXPECT_NE(p8.nearest(0x0078D7), 0);
    EXPECT_EQ(none.nearest(0x123456), -1);
}

}  // namespace
}  // namespace display::terminal
