// The real quorlin-example on a screen of two monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "application_x11_test.h"

namespace x11_app_test {
namespace {

// Several monitors: a 2560 by 1024 screen made two side by side with
// `xrandr --setmonitor` before the window manager starts, the left one primary.
class ApplicationMonitors : public ::testing::Test {
  protected:
    static constexpr int boundary = 1280;

    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("xrandr");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error, "2560x1024x24")) << error;
        m_app.tool("xrandr --setmonitor '*LEFT' 1280/338x1024/270+0+0 screen");
        m_app.tool("xrandr --setmonitor RIGHT 1280/338x1024/270+1280+0 none");
        std::string list = m_app.tool("xrandr --listmonitors");
        ASSERT_NE(list.find("Monitors: 2"), std::string::npos) << list;
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
        ASSERT_TRUE(m_app.launch(m_app.server().display_name(), error)) << error;
        auto frame = m_app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no window titled Quorlin Example";
        m_frame = *frame;
    }

    // Moves the frame so that its client area's corner is at (x, y), and
    // waits until the window manager has put it there.
    void move_frame(int x, int y) {
        m_app.tool("xdotool windowmove --sync " + m_frame + " " + std::to_string(x) + " " +
                   std::to_string(y));
        for (int i = 0; i < 100; ++i) {
            Geometry g = m_app.geometry(m_frame);
            if (g.x == x && g.y == y) break;
            pause_ms(20);
        }
        Geometry g = m_app.geometry(m_frame);
        ASSERT_EQ(g.x, x);
        ASSERT_EQ(g.y, y);
        pause_ms(200);  // the application hears of it
    }

    void click(int x, int y, int button = 1) {
        m_app.tool("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                   " click " + std::to_string(button));
    }

    AppSession m_app;
    std::string m_frame;
};

bool within(const Geometry& g, int left, int top, int right, int bottom) {
    return g.x >= left && g.y >= top && g.x + g.width <= right && g.y + g.height <= bottom;
}

std::string describe(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

TEST_F(ApplicationMonitors, TheFrameStartsWithinThePrimaryMonitorsWorkArea) {
    // openbox's work area of the first desktop, cut to the left monitor.
    std::string root = m_app.tool("xprop -root -notype _NET_WORKAREA");
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(root.c_str(), "_NET_WORKAREA = %d, %d, %d, %d", &x, &y, &w, &h), 4)
        << root;
    const int right = std::min(x + w, boundary), bottom = y + h;
    Geometry frame = m_app.geometry(m_app.parent(m_frame));
    Geometry client = m_app.geometry(m_frame);
    EXPECT_TRUE(within(frame, x, y, right, bottom)) << describe(frame);
    EXPECT_TRUE(within(client, x, y, right, bottom)) << describe(client);
    EXPECT_GT(client.width, (right - x) / 2) << "sized from the monitor";
}

TEST_F(ApplicationMonitors, AContextMenuByTheBoundaryStaysOnTheMonitorOfThePress) {
    move_frame(boundary - 400, 200);
    const int px = boundary - 10, py = 400;
    click(px, py, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "no context menu";
    Geometry g = m_app.geometry(*popup);
    m_app.screenshot("monitors-context-menu");
    EXPECT_EQ(g.x + g.width, px) << describe(g) << ": it ends at the press";
    EXPECT_EQ(g.y, py);
    EXPECT_TRUE(within(g, 0, 0, boundary, 1024)) << describe(g);
    m_app.tool("xdotool key Escape");
}

TEST_F(ApplicationMonitors, ADropDownByTheBoundaryStaysOnItsMonitor) {
    // File starts 30 px left of the boundary; its drop-down is wider than that.
    move_frame(boundary - 30, 200);
    click(boundary - 20, 208);
    auto menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry g = m_app.geometry(*menu);
    m_app.screenshot("monitors-drop-down");
    ASSERT_GT(g.width, 30);
    EXPECT_TRUE(within(g, 0, 0, boundary, 1024)) << describe(g);
    EXPECT_EQ(g.x + g.width, boundary) << describe(g) << ": pushed back to the edge";
    m_app.tool("xdotool key Escape");
}

TEST_F(ApplicationMonitors, TheBoxIsCentredOnItsOwnersMonitorAndWithinIt) {
    // Most of the frame, and its centre, on the right monitor, near the boundary.
    Geometry before = m_app.geometry(m_frame);
    move_frame(boundary + 40 - before.width / 2, 200);
    Geometry f = m_app.geometry(m_frame);
    click(f.x + 20, f.y + 8);
    auto menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry m = m_app.geometry(*menu);
    click(m.x + m.width / 2, m.y + m.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box) << "File > New opened no box";
    Geometry b = m_app.geometry(*box);
    Geometry outside = m_app.geometry(m_app.parent(*box));
    m_app.screenshot("monitors-box");
    // openbox keeps a dialog on one monitor itself; where the box asked to
    // go is ours alone.
    std::string hints = m_app.tool("xprop -id " + *box + " WM_NORMAL_HINTS");
    Geometry asked = b;
    ASSERT_EQ(std::sscanf(hints.c_str() +
                              std::min(hints.size(), hints.find("program specified location: ")),
                          "program specified location: %d, %d", &asked.x, &asked.y),
              2)
        << hints;
    EXPECT_TRUE(within(asked, boundary, 0, 2560, 1024)) << describe(asked);
    EXPECT_NEAR(asked.y + asked.height / 2, f.y + f.height / 2, 2) << "over its owner";
    EXPECT_TRUE(within(b, boundary, 0, 2560, 1024)) << describe(b);
    EXPECT_TRUE(within(outside, boundary, 0, 2560, 1024)) << describe(outside);
    m_app.tool("xdotool key Return");
}

}  // namespace
}  // namespace x11_app_test
