// The Wayland back end's pure parts: the placement a popup asks the
// compositor for, the rule by which buffers come back, glyphs and the font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer_pool.h"
#include "display/text/font.h"
#include "display/text/glyph_cache.h"
#include "positioner.h"

namespace {

using display::PopupPlacement;
using display::Rect;
using display::Size;
using namespace display::wayland;
using Side = PopupPlacement::Side;

// xdg_positioner values, spelled out here so the mapping is checked, not restated.
enum : unsigned { none, top, bottom, left, right, top_left, bottom_left, top_right, bottom_right };
// These are bits and are joined with |, while the edges above are plain numbers of which one is
// used at a time.
enum : unsigned { slide_x = 1, slide_y = 2, flip_x = 4, flip_y = 8 };

struct PositionerCase {
    const char* name;
    PopupPlacement placement;
    Size size;
    PositionerRequest expected;
};

// Rectangles are left, top, right, bottom. The x axis comes before the y axis, and each gives the
// side of the anchor, the side to grow towards, whether to flip and whether to slide. In the first
// case x is Start, End, slide and y is End, End, flip, which makes bottom_left, bottom_right and
// slide_x | flip_y.
const PositionerCase positioner_cases[] = {
    {"drop-down under a bar title: bottom-left corner, growing down-right, slide x, flip y",
     {{10, 0, 50, 20}, {Side::Start, Side::End, false, true}, {Side::End, Side::End, true, false}},
     {120, 60},
     {{120, 60}, {10, 0, 50, 20}, bottom_left, bottom_right, slide_x | flip_y}},
    {"context menu at a point: the empty anchor becomes one pixel",
     {{300, 200, 300, 200},
      {Side::Start, Side::End, true, true},
      {Side::Start, Side::End, true, true}},
     {100, 40},
     {{100, 40},
      {300, 200, 301, 201},
      top_left,
      bottom_right,
      slide_x | slide_y | flip_x | flip_y}},
    {"growing up and left from the anchor's far corner",
     {{0, 0, 30, 30},
      {Side::End, Side::Start, false, false},
      {Side::End, Side::Start, false, false}},
     {10, 10},
     {{10, 10}, {0, 0, 30, 30}, bottom_right, top_left, 0}},
    {"centred on both axes",
     {{0, 0, 30, 30},
      {Side::Middle, Side::Middle, false, false},
      {Side::Middle, Side::Middle, false, false}},
     {10, 10},
     {{10, 10}, {0, 0, 30, 30}, none, none, 0}},
    {"middle of the top edge, growing up",
     {{0, 0, 30, 30},
      {Side::Middle, Side::Middle, false, false},
      {Side::Start, Side::Start, false, false}},
     {10, 10},
     {{10, 10}, {0, 0, 30, 30}, top, top, 0}},
    {"a zero size asked for is one pixel",
     {{5, 5, 6, 6},
      {Side::End, Side::End, false, false},
      {Side::Middle, Side::Middle, false, false}},
     {0, -3},
     {{1, 1}, {5, 5, 6, 6}, right, right, 0}},
};

TEST(Positioner, MapsEachPlacementOntoTheCompositorsRules) {
    for (const PositionerCase& c : positioner_cases) {
        SCOPED_TRACE(c.name);
        PositionerRequest got = positioner_for(c.placement, c.size);
        // Compared field by field, so that a failure tells which part of the mapping is off.
        EXPECT_EQ(got.size, c.expected.size);
        EXPECT_EQ(got.anchor, c.expected.anchor);
        EXPECT_EQ(got.anchor_edge, c.expected.anchor_edge);
        EXPECT_EQ(got.gravity, c.expected.gravity);
        EXPECT_EQ(got.constraint_adjustment, c.expected.constraint_adjustment);
    }
}

// 130 - 100 and 90 - 50 put the anchor at (30, 40), one pixel wide and high. The rectangle's own
// extent plays no part in the anchor; the popup's size is handed over separately.
TEST(Positioner, AScreenRectBecomesAPointAnchorRelativeToTheOwner) {
    // The owner sits at (100, 50); the caller wanted the menu's corner at (130, 90).
    PopupPlacement p = placement_from_rect({130, 90, 230, 150}, {100, 50});
    PositionerRequest s = positioner_for(p, {100, 60});
    EXPECT_EQ(s.anchor, (Rect{30, 40, 31, 41}));
    EXPECT_EQ(s.anchor_edge, top_left);
    EXPECT_EQ(s.gravity, bottom_right);
    EXPECT_EQ(s.constraint_adjustment, slide_x | slide_y | flip_x | flip_y);
    // Left of and above its owner is fine: the compositor keeps it on screen.
    EXPECT_EQ(positioner_for(placement_from_rect({90, 40, 95, 45}, {100, 50}), {5, 5}).anchor,
              (Rect{-10, -10, -9, -9}));
}

// --- buffers ---------------------------------------------------------------

struct Pool : ::testing::Test {
    // The pool draws through the libraries the back end opens when chosen.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(display::text::load_libraries(error)) << error;
    }
    int made = 0;
    // The pool calls this when it has no buffer to give, so made counts the buffers created, apart
    // from how many are still kept. With no memory passed in, pixman allocates the pixels itself.
    BufferPool pool{[this](Size size) {
        ++made;
        return std::make_unique<Buffer>(
            size, pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height, nullptr, 0));
    }};
    // Stands for a frame going to the compositor: b is now busy, and r is what was painted in it.
    // The region lives only for the length of the call.
    static void submit(BufferPool& p, Buffer* b, Rect r) {
        pixman_region32_t region;
        pixman_region32_init_rect(&region, r.left, r.top, static_cast<unsigned>(r.width()),
                                  static_cast<unsigned>(r.height()));
        p.submitted(b, &region);
        pixman_region32_fini(&region);
    }
    // Rows of 32-bit pixels have no padding here, so the width serves as the stride. The mask
    // drops the unused top byte of x8r8g8b8.
    static std::uint32_t pixel(const Buffer* b, int x, int y) {
        return pixman_image_get_data(b->image)[y * b->size.width + x] & 0xFFFFFF;
    }
    // Channels are 16 bits wide in pixman_color_t, so 0x1111 reads back as 0x11. Right and bottom
    // are exclusive: {1, 1, 2, 2} is a single pixel.
    static void fill(Buffer* b, Rect r, std::uint16_t grey) {
        pixman_color_t c{grey, grey, grey, 0xFFFF};
        pixman_box32_t box{r.left, r.top, r.right, r.bottom};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, b->image, &c, 1, &box);
    }
};

TEST_F(Pool, ABusyBufferIsNeverHandedOutAgainUntilReleased) {
    Buffer* first = pool.acquire({8, 8});
    submit(pool, first, {0, 0, 8, 8});
    Buffer* second = pool.acquire({8, 8});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the compositor still reads the first";
    submit(pool, second, {0, 0, 8, 8});
    // Neither of the first two has been released, so both are still busy at this point.
    Buffer* third = pool.acquire({8, 8});
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(made, 3) << "both busy: a third is made rather than waiting or painting on one";

    pool.released(first);
    EXPECT_EQ(pool.acquire({8, 8}), third) << "the unsubmitted one comes first, as it was";
    submit(pool, third, {0, 0, 8, 8});
    // Released and no longer needed: a spare beyond two goes.
    pool.released(first);
    pool.released(second);
    // Three buffers were made and the one in front is still busy, so one of the two released ones
    // has gone.
    EXPECT_EQ(pool.count(), BufferPool::kept);
    Buffer* again = pool.acquire({8, 8});
    // Which of the two was dropped is left open, so either is accepted. The pointers are only
    // compared, as one may no longer point to a buffer.
    EXPECT_TRUE(again == first || again == second);
    EXPECT_NE(again, third) << "the front buffer is still busy";
}

TEST_F(Pool, ABufferIsBroughtUpToDateWithWhatItMissed) {
    Buffer* a = pool.acquire({4, 4});
    fill(a, {0, 0, 4, 4}, 0x1111);
    submit(pool, a, {0, 0, 4, 4});
    Buffer* b = pool.acquire({4, 4});
    // The new buffer has missed everything so far, so the copy must come before painting;
    // otherwise it would cover what was just painted.
    bring_up_to_date(*b, pool.front());
    EXPECT_EQ(pixel(b, 3, 3), 0x111111u) << "a fresh buffer copies the whole front";
    fill(b, {1, 1, 2, 2}, 0x2222);
    // The region is just the one pixel painted since the copy, and so it is all that a has missed.
    submit(pool, b, {1, 1, 2, 2});
    pool.released(a);
    Buffer* next = pool.acquire({4, 4});
    // The checks below mean something only if the older buffer came back, since a new one would be
    // copied whole.
    ASSERT_EQ(next, a);
    bring_up_to_date(*next, pool.front());
    EXPECT_EQ(pixel(next, 1, 1), 0x222222u) << "what the other frame painted is carried over";
    EXPECT_EQ(pixel(next, 0, 0), 0x111111u);
    // Nothing is left to catch up on, so the next copy will not repeat this one.
    EXPECT_FALSE(pixman_region32_not_empty(&next->stale));
}

TEST_F(Pool, ANewSizeGetsNewBuffersAndIdleOnesOfTheOldSizeGo) {
    Buffer* a = pool.acquire({4, 4});
    submit(pool, a, {0, 0, 4, 4});
    Buffer* b = pool.acquire({4, 4});  // painted on, never submitted
    ASSERT_NE(b, nullptr);
    // The change of size drops b, so b must not be used after this line. The first buffer has to
    // outlive the change, because it was submitted and has not been released.
    Buffer* big = pool.acquire({6, 5});
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size, (Size{6, 5}));
    EXPECT_EQ(pool.count(), 2u) << "the idle old-size buffer went; the busy front stays";
}

// --- text ------------------------------------------------------------------

TEST(GlyphCacheRule, RendersEachCodePointOnceAndStaysBounded) {
    int renders = 0;
    display::text::GlyphCache cache(
        [&](std::uint32_t cp, display::text::Glyph& g) {
            ++renders;
            // Returning false means there is no such glyph, and get then gives null.
            if (cp == 0xFFFF) return false;
            g.advance = static_cast<int>(cp % 7) + 1;
            return true;
        },
        4);
    const display::text::Glyph* a = cache.get('A');
    ASSERT_NE(a, nullptr);
    // The same address and a count still at one show that the second call did not render again.
    EXPECT_EQ(cache.get('A'), a);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(cache.get(0xFFFF), nullptr);
    // Ten more code points against a limit of four force glyphs out, so the pointer a is not read
    // after this.
    for (std::uint32_t cp = 'B'; cp < 'B' + 10; ++cp) cache.get(cp);
    EXPECT_LE(cache.size(), 4u);
}

TEST(FontText, TheDesktopsSansRendersAntialiasedAndScalesWithTheOutput) {
    display::text::Font one, two;
    std::string error;
    ASSERT_TRUE(display::text::load_libraries(error)) << error;
    // The same point size at twice the resolution should come out twice as large in pixels.
    ASSERT_TRUE(one.open(display::text::ui_font_points, 96.0, error)) << error;
    ASSERT_TRUE(two.open(display::text::ui_font_points, 192.0, error)) << error;
    // A range, since the desktop decides which font is opened.
    EXPECT_GE(one.height(), 12);
    EXPECT_LE(one.height(), 18);
    EXPECT_NEAR(two.height(), 2 * one.height(), 2);
    EXPECT_GT(one.measure("W"), one.measure("i"));
    // The margin is wider than for the height because rounding to whole pixels can add up over the
    // eighteen characters.
    EXPECT_NEAR(two.measure("New button clicked"), 2 * one.measure("New button clicked"), 6);
    EXPECT_GT(one.measure(" "), 0);

    const display::text::Glyph* w = one.glyphs().get('W');
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->mask, nullptr);
    EXPECT_EQ(one.glyphs().get('W'), w) << "cached";
    // A blank still has a glyph, for its advance, so whoever draws one has to check the mask
    // first.
    EXPECT_EQ(one.glyphs().get(' ')->mask, nullptr) << "a blank glyph has no mask";

    // Black text on white leaves grey edge pixels: antialiased.
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, 60, 30, nullptr, 0);
    pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    pixman_box32_t all{0, 0, 60, 30};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &white, 1, &all);
    // The y given is the baseline, so adding the ascent puts the top of the text two pixels below
    // the image's edge.
    one.draw(image, 2, one.ascent() + 2, "Wave", 0xFF000000);
    int dark = 0, grey = 0;
    const std::uint32_t* px = pixman_image_get_data(image);
    for (int i = 0; i < 60 * 30; ++i) {
        // Black on white differs only in brightness, so the blue byte alone is enough.
        unsigned v = px[i] & 0xFF;
        // Below 0x30 counts as the inside of a stroke, from there up to 0xDF as an edge, and
        // anything brighter as background. Text drawn without antialiasing would leave the middle
        // group empty.
        if (v < 0x30)
            ++dark;
        else if (v < 0xE0)
            ++grey;
    }
    // px points into the image's own memory, so the counting has to be finished before this.
    pixman_image_unref(image);
    EXPECT_GT(dark, 10);
    EXPECT_GT(grey, 10);
}

}  // namespace
