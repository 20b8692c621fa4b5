// The real quorlin-example's colours on a screen of few.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "application_x11_test.h"

namespace x11_app_test {
namespace {

TEST(ApplicationColours, OnAnEightBitScreenTheMenusAreGreyNotWhite) {
    REQUIRE_TOOLS();
    AppSession app;
    std::string error;
    ASSERT_TRUE(app.server().start(error, "1024x768x8")) << error;
    ASSERT_TRUE(app.launch(app.server().display_name(), error)) << error;
    auto frame = app.wait_window(title_property);
    ASSERT_TRUE(frame);
    Geometry f = app.geometry(*frame);
    app.tool("xdotool mousemove --sync " + std::to_string(f.x + 20) + " " +
             std::to_string(f.y + 8) + " click 1");
    auto menu = app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry m = app.geometry(*menu);
    pause_ms(200);  // mapped comes before painted
    app.screenshot("eight-bit");
    // The face: right of the menu bar's titles, and in the drop-down right of its labels.
    const std::pair<std::string, std::pair<int, int>> places[] = {
        {"menu bar", {f.width - 10, 8}}, {"drop-down", {m.width - 6, m.height / 2}}};
    for (const auto& [name, at] : places) {
        SCOPED_TRACE(name);
        auto c = colour_at(app, name == "menu bar" ? *frame : *menu, at.first, at.second);
        ASSERT_TRUE(c);
        const auto [r, g, b, max] = *c;
        EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), max / 16) << r << "," << g << "," << b;
        EXPECT_LT(r, max) << "white, not the face grey";
        EXPECT_GT(r, max / 2);
    }
}

}  // namespace
}  // namespace x11_app_test
