// On sway at an output's scale, and with outputs that come and go.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "application_wayland_test.h"
#include "compositor.h"
#include "required.h"
#ifdef QUORLIN_TEST_HAVE_X11
#include "x_outputs.h"
#include "x_server.h"
#endif

namespace wayland_test {
namespace {

// The menu bar's highlighted title, in the output's pixels, with the output at scale.
Box highlighted_title_at(double scale) {
    Compositor sway;
    std::string error;
    VirtualKeyboard keys;
    App app;
    if (!sway.start(Compositor::Kind::Sway, error, scale) ||
        !keys.connect(sway.socket_path(), error) ||
        !app.launch(sway.runtime_dir(), sway.socket_name(), "wayland")) {
        ADD_FAILURE() << error;
        return {};
    }
    Compositor::Image image;
    for (int waited = 0; waited < 5000; waited += 50) {
        pause_ms(50);
        if (sway.screenshot(image) && !find_colour(image, 0x000000).empty()) break;
    }
    keys.tap(KEY_F10);
    Box b;
    for (int waited = 0; waited < 5000 && b.empty(); waited += 50) {
        pause_ms(50);
        if (sway.screenshot(image)) b = find_colour(image, highlight);
    }
    return b;
}

TEST(OnSwayScaled, BuffersAndTextFollowTheOutputScale) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    const Box one = highlighted_title_at(1);
    const Box two = highlighted_title_at(2);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    const int w1 = one.right - one.left + 1, h1 = one.bottom - one.top + 1;
    const int w2 = two.right - two.left + 1, h2 = two.bottom - two.top + 1;
    // Drawn at twice the pixels, not scaled up by the compositor: the same
    // layout, each edge exactly doubled, give or take the rounding of text.
    EXPECT_NEAR(h2, 2 * h1, 2);
    EXPECT_NEAR(w2, 2 * w1, 4);
    // At 1.5 this sway announces 2 and scales our buffer down to the output.
    const Box three_halves = highlighted_title_at(1.5);
    ASSERT_FALSE(three_halves.empty());
    EXPECT_NEAR(three_halves.bottom - three_halves.top + 1, 1.5 * h1, 2);
    std::printf("highlighted title: %dx%d at 1, %dx%d at 2, %dx%d at 1.5\n", w1, h1, w2, h2,
                three_halves.right - three_halves.left + 1,
                three_halves.bottom - three_halves.top + 1);
}

// The app on a sway of its own with the box up, moved to the output's corner.
struct BoxUp {
    Compositor sway;
    VirtualKeyboard keys;
    App app;
    std::string error;

    bool start(double scale) {
        if (!sway.start(Compositor::Kind::Sway, error, scale) ||
            !keys.connect(sway.socket_path(), error) ||
            !app.launch(sway.runtime_dir(), sway.socket_name(), "wayland"))
            return false;
        if (!tree_has("\"name\": \"Quorlin Example\"")) return fail("no frame");
        pause_ms(300);
        for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
            keys.tap(key);
            pause_ms(100);
        }
        if (!tree_has("\"name\": \"menu demo\"")) return fail("no box");
        return true;
    }
    bool fail(const std::string& what) {
        error = what + "; " + app.errors();
        return false;
    }
    bool tree_has(const std::string& text) {
        for (int waited = 0; waited < 5000; waited += 40) {
            if (sway.swaymsg("-t get_tree").find(text) != std::string::npos) return true;
            pause_ms(40);
        }
        return false;
    }
    // The box's pixels once they have settled: two screenshots alike.
    bool box_picture(double scale, Compositor::Image& out) {
        sway.swaymsg("'[title=\"menu demo\"] move position 0 0'");
        Compositor::Image last;
        for (int waited = 0; waited < 5000; waited += 200) {
            pause_ms(200);
            const Box b = window_rect(sway.swaymsg("-t get_tree"), "menu demo");
            Compositor::Image shot;
            if (b.empty() || !sway.screenshot(shot)) continue;
            const int left = static_cast<int>(std::lround(b.left * scale));
            const int top = static_cast<int>(std::lround(b.top * scale));
            Compositor::Image crop;
            crop.width = static_cast<int>(std::lround((b.right + 1) * scale)) - left;
            crop.height = static_cast<int>(std::lround((b.bottom + 1) * scale)) - top;
            if (left + crop.width > shot.width || top + crop.height > shot.height) continue;
            for (int y = 0; y < crop.height; ++y)
                for (int x = 0; x < crop.width; ++x)
                    crop.pixels.push_back(shot.at(left + x, top + y));
            if (crop.width == last.width && crop.height == last.height &&
                crop.pixels == last.pixels) {
                out = std::move(crop);
                return true;
            }
            last = std::move(crop);
        }
        return fail("the box never settled on screen");
    }
};

// Pixels of a and b that differ in any channel by more than antialiasing does.
int differing_pixels(const Compositor::Image& a, const Compositor::Image& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                         static_cast<int>((b.pixels[i] >> shift) & 0xFF)) > 48) {
                ++n;
                break;
            }
    return n;
}

// The output's scale changed while the box is up, 1 then 2 then 1.5: each
// time the box is drawn again at the new scale, as one started at it draws.
TEST(OnSwayScaled, AScaleChangeWithTheBoxUpRedrawsItAsAFreshStartAtThatScale) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    BoxUp changed;
    ASSERT_TRUE(changed.start(1)) << changed.error;
    for (double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        changed.sway.swaymsg("output HEADLESS-1 scale " + std::to_string(scale));
        Compositor::Image after;
        ASSERT_TRUE(changed.box_picture(scale, after)) << changed.error;
        BoxUp fresh;
        ASSERT_TRUE(fresh.start(scale)) << fresh.error;
        Compositor::Image expected;
        ASSERT_TRUE(fresh.box_picture(scale, expected)) << fresh.error;
        ASSERT_EQ(after.width, expected.width);
        ASSERT_EQ(after.height, expected.height);
        const int differing = differing_pixels(after, expected);
        std::printf("at %.1f: the box %dx%d, %d pixels unlike a fresh start\n", scale, after.width,
                    after.height, differing);
        EXPECT_LE(differing, after.width * after.height / 1000)
            << differing << " of " << after.width * after.height << " pixels differ";
        EXPECT_FALSE(changed.app.wait_exit(0)) << changed.app.errors();
    }
}

#ifdef QUORLIN_TEST_HAVE_X11
bool inside(const Box& inner, const Box& outer) {
    return !inner.empty() && inner.left >= outer.left && inner.right <= outer.right &&
           inner.top >= outer.top && inner.bottom <= outer.bottom;
}

std::string describe(const Box& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " to " + std::to_string(b.right) +
           "," + std::to_string(b.bottom);
}

// The output holding the frame taken away, with another left elsewhere, and
// then the last one taken away and a new one plugged in where it would show
// the frame's corner: each time the frame ends up wholly on an output there
// is, and painted.
TEST(OnSwayOutputs, AFrameWhoseOutputGoesAwayMovesWhollyOntoARemainingOne) {
    REQUIRE_PROGRAMS("Xvfb");
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    x11_test::XServer x;
    std::string error;
    ASSERT_TRUE(x.start(error, "3200x1200x24")) << error;
    wayland_test::XOutputs outputs;
    ASSERT_TRUE(outputs.open(x.display_name(), error)) << error;
    Compositor sway;
    sway.nest_in(x.display_name());
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    App app;
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland"));
    auto output_rect = [&](const std::string& name) {
        return window_rect(sway.swaymsg("-t get_outputs"), name, true);
    };
    auto frame = [&] { return window_rect(sway.swaymsg("-t get_tree"), "Quorlin Example", true); };
    // Wholly on `output`, with our menu bar drawn within it.
    auto settled_on = [&](const std::string& output, std::string& seen) {
        for (int waited = 0; waited < 5000; waited += 100) {
            pause_ms(100);
            const Box on = output_rect(output), f = frame();
            seen = "frame " + describe(f) + ", " + output + " " + describe(on);
            if (!inside(f, on)) continue;
            Compositor::Image image;
            if (!sway.screenshot(image)) continue;
            // The screenshot spans the outputs' layout, at the largest scale.
            Box layout = on;
            for (const char* other : {"X11-1", "X11-2", "X11-3"}) {
                const Box o = output_rect(other);
                if (o.empty()) continue;
                layout = {std::min(layout.left, o.left), std::min(layout.top, o.top),
                          std::max(layout.right, o.right), std::max(layout.bottom, o.bottom)};
            }
            const double k = double(image.width) / (layout.right - layout.left + 1);
            auto px = [&](int v, int origin) { return static_cast<int>((v - origin) * k); };
            const Box bar = find_colour(image, 0xF0F0F0,
                                        {px(f.left, layout.left), px(f.top, layout.top),
                                         px(f.right, layout.left), px(f.top + 60, layout.top)});
            if (bar.right - bar.left > (f.right - f.left) * k / 2) return true;
            seen += ", no menu bar drawn";
        }
        return false;
    };
    // Placed where they are, not packed from the origin once one goes: the
    // last overlaps a corner of where the frame was.
    sway.swaymsg("output X11-2 position 1500 0");
    sway.swaymsg("output X11-3 position 700 600 scale 2");
    std::string seen;
    ASSERT_TRUE(settled_on("X11-1", seen)) << seen;
    sway.swaymsg("create_output");
    ASSERT_FALSE(output_rect("X11-2").empty()) << sway.swaymsg("-t get_outputs");
    ASSERT_TRUE(outputs.unplug("X11-1", error)) << error;
    EXPECT_TRUE(settled_on("X11-2", seen)) << seen;
    ASSERT_TRUE(outputs.unplug("X11-2", error)) << error;
    pause_ms(300);
    sway.swaymsg("create_output");
    EXPECT_TRUE(settled_on("X11-3", seen)) << seen;
    EXPECT_FALSE(app.wait_exit(0)) << app.errors();
}
#endif

}  // namespace
}  // namespace wayland_test
