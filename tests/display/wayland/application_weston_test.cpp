// The real quorlin-example on Weston, headless.

#include <gtest/gtest.h>

#include <string>

#include "application_wayland_test.h"
#include "compositor.h"
#include "required.h"

namespace wayland_test {
namespace {

// weston draws no decorations: the window system draws caption, close box
// and borders into the surface, as in the terminal.
TEST(OnWeston, WithoutServerDecorationsTheFrameCarriesItsOwnCaption) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Weston));
    Compositor weston;
    std::string error;
    ASSERT_TRUE(weston.start(Compositor::Kind::Weston, error)) << error;
    App app;
    ASSERT_TRUE(app.launch(weston.runtime_dir(), weston.socket_name(), "wayland"));
    Box caption;
    Compositor::Image image;
    for (int waited = 0; waited < 5000 && caption.empty(); waited += 100) {
        pause_ms(100);
        if (!weston.screenshot(image)) continue;
        caption = find_colour(image, 0x99B4D1);                       // active caption
        if (caption.empty()) caption = find_colour(image, 0xBFCDDB);  // inactive
    }
    ASSERT_FALSE(caption.empty()) << "no caption of ours on screen";
    EXPECT_GT(caption.right - caption.left, 400) << "the caption spans the frame";
    EXPECT_GE(caption.bottom - caption.top, 14);
    EXPECT_LE(caption.bottom - caption.top, 40);
    // The title and the close box are text in the caption.
    int dark_left = 0, dark_right = 0;
    const int middle = (caption.left + caption.right) / 2;
    for (int y = caption.top; y <= caption.bottom; ++y)
        for (int x = caption.left; x <= caption.right; ++x)
            if (dark(image.at(x, y))) ++(x < middle ? dark_left : dark_right);
    EXPECT_GT(dark_left, 20) << "no title";
    EXPECT_GT(dark_right, 4) << "no close box";
    EXPECT_FALSE(app.wait_exit(0));
}

}  // namespace
}  // namespace wayland_test
