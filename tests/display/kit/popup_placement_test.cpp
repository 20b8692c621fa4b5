/*
 * Checks where a popup lands, first against plain bounds and then against a list of monitors. An
 * anchor given relative to the owner is moved to the screen, each axis is placed by its own rule,
 * and flipping or sliding corrects what runs over the edge. The expected rectangles are written as
 * left, top, right, bottom.
 */
#include "display/kit/popup_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using display::Monitor;
using display::PopupPlacement;
using display::Rect;
using display::Size;
using Side = PopupPlacement::Side;
using Axis = PopupPlacement::Axis;

// The rules alone, in the placement's own terms; the menus' own anchors and
// flags are the window system's tests. An owner at (100, 50) on a 400x300
// screen.
struct PlaceCase {
    const char* name;
    Rect anchor;  // relative to the owner
    // The first side picks the point on the anchor, the second the direction the popup grows from
    // there; the two flags allow flipping and sliding.
    Axis x, y;
    Size size;
    Rect expected;
};

class PlacePopup : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePopup, FollowsItsAxesWithinTheBounds) {
    const PlaceCase& c = GetParam();
    PopupPlacement p;
    p.anchor = c.anchor;
    p.x = c.x;
    p.y = c.y;
    // The owner's corner is added to the anchor: {10, 10, 30, 20} becomes {110, 60, 130, 70} on
    // the screen.
    EXPECT_EQ(display::kit::place_popup(p, {100, 50}, c.size, {0, 0, 400, 300}), c.expected);
}

constexpr Axis below{Side::End, Side::End, false, false};
constexpr Axis right{Side::Start, Side::End, false, false};
constexpr Axis centred{Side::Middle, Side::Middle, false, false};
constexpr Axis ends_at_start{Side::Start, Side::Start, false, false};
constexpr Axis flips{Side::Start, Side::End, true, false};
constexpr Axis slides{Side::Start, Side::End, false, true};
constexpr Axis flips_and_slides{Side::End, Side::End, true, true};
const Size menu{60, 40};

// An anchor at x 280 lies at 380 on the screen, so a menu 60 wide would reach 440, past the edge
// at 400. Flipped it ends at the anchor, 320 to 380; slid it moves back just far enough, 340 to
// 400. The last argument turns each case's name into part of the test's name, so names must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacePopup,
    ::testing::Values(
        PlaceCase{
            "BelowTheAnchorFromItsLeft", {10, 10, 30, 20}, right, below, menu, {110, 70, 170, 110}},
        PlaceCase{"CentredOnTheAnchorsMiddle",
                  {10, 10, 30, 20},
                  centred,
                  centred,
                  menu,
                  {90, 45, 150, 85}},
        PlaceCase{"EndsAtTheAnchorGrowingBack",
                  {100, 100, 100, 100},
                  ends_at_start,
                  ends_at_start,
                  menu,
                  {140, 110, 200, 150}},
        PlaceCase{"NeitherFlipNorSlideStaysOff",
                  {280, 10, 280, 10},
                  right,
                  below,
                  menu,
                  {380, 60, 440, 100}},
        PlaceCase{
            "FlipsWhereTheFlipFits", {280, 10, 280, 10}, flips, below, menu, {320, 60, 380, 100}},
        PlaceCase{
            "SlidesWithoutFlipping", {280, 10, 280, 10}, slides, below, menu, {340, 60, 400, 100}},
        // Flipped it would run off the top; it slides up from below instead.
        PlaceCase{"AFlipThatDoesNotFitIsNotTaken",
                  {0, -40, 0, 240},
                  right,
                  flips_and_slides,
                  menu,
                  {100, 260, 160, 300}},
        PlaceCase{"WiderThanTheBoundsShowsItsStart",
                  {0, 0, 0, 0},
                  slides,
                  below,
                  {500, 40},
                  {0, 50, 500, 90}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Starts at the anchor's left and bottom edges, and may both flip and slide on either axis.
PopupPlacement below_the_corner_of(Rect anchor) {
    PopupPlacement p;
    p.anchor = anchor;
    p.x = {Side::Start, Side::End, true, true};
    p.y = {Side::End, Side::End, true, true};
    return p;
}

TEST(PlaceOnMonitors, TheMonitorWhoseWorkAreaBoundsItOrTheWholeOneWithoutAWorkArea) {
    // A clone of the first over part of it, and a second with no work area.
    std::vector<Monitor> monitors{{{0, 0, 800, 600}, {0, 0, 800, 570}, true},
                                  {{0, 0, 400, 300}, {0, 0, 400, 300}, false},
                                  {{800, 0, 1600, 600}, {}, false}};
    // Compares addresses, so the result must refer to an element of the vector itself and not to a
    // copy.
    EXPECT_EQ(&display::kit::monitor_at(monitors, {100, 100}), &monitors[0])
        << "the first that holds the point, though a later one does too";
    // The anchor lands at (900, 580) on the second monitor. Below it the menu would end at 620,
    // past 600, so it flips to 540 to 580.
    EXPECT_EQ(display::kit::place_on_monitors(below_the_corner_of({0, 580, 0, 580}), {900, 0},
                                              {60, 40}, monitors),
              (Rect{900, 540, 960, 580}))
        << "flipped up within the whole of a monitor without a work area";
    EXPECT_EQ(
        display::kit::place_on_monitors(below_the_corner_of({0, 0, 0, 0}), {30, 560}, {60, 40}, {}),
        (Rect{30, 560, 90, 600}))
        << "with no monitors known, at the anchor's corner as it is";
}

TEST(PlacedOnMonitors, OnlyAPlacementMovesTheRequestedRectangleKeepingItsSize) {
    const std::vector<Monitor> monitors{{{0, 0, 800, 600}, {}, true}};
    display::SurfaceParams frame;
    frame.rect = {700, 500, 1000, 700};
    // Without a placement the rectangle stays as requested, though it reaches past the monitor's
    // right and bottom edges.
    EXPECT_EQ(display::kit::placed_on_monitors(frame, {}, monitors).rect, frame.rect);

    display::SurfaceParams menu;
    menu.role = display::SurfaceRole::PopupMenu;
    // Only the size of this rectangle counts; its position is replaced.
    menu.rect = {0, 0, 60, 40};
    menu.placement = below_the_corner_of({10, 20, 10, 20});
    EXPECT_EQ(display::kit::placed_on_monitors(menu, {200, 100, 400, 300}, monitors).rect,
              (Rect{210, 120, 270, 160}))
        << "the anchor taken from the owner's corner";
    // The anchor is now at (800, 600), the monitor's very corner, so the menu has no room to the
    // right or below.
    menu.placement->anchor = {600, 500, 600, 500};
    EXPECT_EQ(display::kit::placed_on_monitors(menu, {200, 100, 400, 300}, monitors).rect,
              (Rect{740, 560, 800, 600}))
        << "flipped back onto the monitor on both axes";
}

}  // namespace
