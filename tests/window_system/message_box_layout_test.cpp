/*
 * Checks the arithmetic behind a message box without opening one: layout_message_box splits the
 * text and places lines and buttons inside the client area, and place_message_box puts a finished
 * size on the screen. Both are called as plain functions with fixed numbers, so no window or event
 * takes part in a failure here. Two parameterised suites run the tables, one test a row, and a new
 * case is a new row.
 */
#include "../../platform/window_system/src/message_box_layout.h"

#include <gtest/gtest.h>

#include "display/headless/headless_backend.h"
#include "window_system/window_system.h"

namespace {

using namespace window_system;

// The headless screen's sizes: text 8 wide a character and 16 high, a
// padding of 12, buttons at least 80 by 24 with 8 either side of the label.
display::Size measure(std::string_view text) {
    return {static_cast<int>(text.size()) * 8, 16};
}

struct LayoutCase {
    const char* name;
    const char* text;
    // Id and label of the buttons, in order from left to right.
    std::vector<std::pair<int, std::string>> buttons;
    int min_width;
    std::vector<std::string> lines;
    std::vector<POINT> line_origins;
    std::vector<RECT> buttons_at;
    SIZE client;
};

class MessageBoxLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MessageBoxLayoutTable, PlacesLinesAndButtonsInsideThePadding) {
    const LayoutCase& c = GetParam();
    MessageBoxLayout l = layout_message_box(display::headless::HeadlessBackend::default_metrics(),
                                            measure, c.text, c.buttons, c.min_width);
    EXPECT_EQ(l.lines, c.lines);
    // Asserted, not expected, because the loop below indexes both vectors up to this size.
    ASSERT_EQ(l.line_origins.size(), c.line_origins.size());
    for (std::size_t i = 0; i < c.line_origins.size(); ++i) {
        EXPECT_EQ(l.line_origins[i].x, c.line_origins[i].x) << i;
        EXPECT_EQ(l.line_origins[i].y, c.line_origins[i].y) << i;
    }
    ASSERT_EQ(l.buttons.size(), c.buttons_at.size());
    for (std::size_t i = 0; i < c.buttons_at.size(); ++i) {
        const RECT& r = l.buttons[i].rect;
        // RECT has no comparison of its own; as vectors the four sides compare at once and are
        // printed on failure.
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.buttons_at[i].left, c.buttons_at[i].top,
                                     c.buttons_at[i].right, c.buttons_at[i].bottom}))
            << l.buttons[i].label;
        EXPECT_EQ(l.buttons[i].id, c.buttons[i].first);
    }
    EXPECT_EQ(l.client.cx, c.client.cx);
    EXPECT_EQ(l.client.cy, c.client.cy);
}

// First row: 18 characters are 144 wide, 168 with padding, so the 80 wide button starts at (168 -
// 80) / 2 = 44, and its top is 12 + 16 + 12 = 40. Second row: empty text still takes one line, and
// the buttons set the width, 12 + 80 + 12 + 80 + 12 = 196. Third row: min_width wins, the button
// starts at (300 - 80) / 2 = 110, and the second line pushes it 16 lower.
INSTANTIATE_TEST_SUITE_P(Cases, MessageBoxLayoutTable,
                         ::testing::Values(LayoutCase{"OneLineWiderThanItsButton",
                                                      "New button clicked",
                                                      {{IDOK, "OK"}},
                                                      0,
                                                      {"New button clicked"},
                                                      {{12, 12}},
                                                      {{44, 40, 124, 64}},
                                                      {168, 76}},
                                           LayoutCase{"TwoButtonsWiderThanNoText",
                                                      "",
                                                      {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
                                                      0,
                                                      {""},
                                                      {{12, 12}},
                                                      {{12, 40, 92, 64}, {104, 40, 184, 64}},
                                                      {196, 76}},
                                           LayoutCase{"CrLfLinesInAWidthKeptForTheCaption",
                                                      "a\r\nbb",
                                                      {{IDOK, "OK"}},
                                                      300,
                                                      {"a", "bb"},
                                                      {{12, 12}, {12, 28}},
                                                      {{110, 56, 190, 80}},
                                                      {300, 92}}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // GoogleTest makes this part of the test's name, so it must be unique
                             // in its suite and hold just letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct PlaceCase {
    const char* name;
    SIZE size;
    std::optional<RECT> over;
    display::Rect bounds;
    RECT expected;
};

class MessageBoxPlaceTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(MessageBoxPlaceTable, CentredOverTheOwnerAndWhollyWithinTheWorkArea) {
    const PlaceCase& c = GetParam();
    // A null owner asks for the box to be centred in the bounds themselves.
    RECT r = place_message_box(c.size, c.over ? &*c.over : nullptr, c.bounds);
    EXPECT_EQ(
        (std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
        (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
}

// An owner from 700 to 1100 has its centre at 900, which would put a 200 wide box at 800 to 1000;
// it is pushed back to 600 to 800. A box larger than the bounds is cut to them, top edge 30
// included. The second monitor starts at 800, so its centre is 1200 and not 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxPlaceTable,
    ::testing::Values(
        PlaceCase{"OverItsOwner",
                  {200, 100},
                  RECT{100, 100, 500, 400},
                  {0, 0, 800, 600},
                  {200, 200, 400, 300}},
        PlaceCase{"OwnerPastTheRightEdge",
                  {200, 100},
                  RECT{700, 100, 1100, 400},
                  {0, 0, 800, 600},
                  {600, 200, 800, 300}},
        PlaceCase{"NoOwner", {200, 100}, std::nullopt, {0, 0, 800, 600}, {300, 250, 500, 350}},
        PlaceCase{"LargerThanTheWorkArea",
                  {1000, 700},
                  std::nullopt,
                  {0, 30, 800, 600},
                  {0, 30, 800, 600}},
        PlaceCase{"OnTheSecondMonitor",
                  {200, 100},
                  std::nullopt,
                  {800, 0, 1600, 600},
                  {1100, 250, 1300, 350}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

}  // namespace
