/*
 * Checks that frames, popups and message boxes are placed by the monitor they belong to, and laid
 * out again when the screen or its metrics change. The first two fixtures replace the default
 * display with a headless one of their own before any window exists. Since TrackPopupMenu and
 * MessageBoxA block, measurements are taken in script steps queued beforehand, and a change made
 * in one step is measured in a later one. The closing key or click comes last, as it ends the loop
 * that runs the steps.
 */
#include <gtest/gtest.h>

#include "menu_owner.h"

namespace {

using display::Monitor;
using display::Rect;

// Two 800x600 monitors side by side on a 1600x600 screen; the left one is the
// primary and has a 30-unit panel along its top.
class Monitors : public MenuSession {
  protected:
    // Takes the place of the base SetUp, so it has to drop the connected display first and clear
    // the shared messages and hooks itself. The monitors are set before connecting, so the first
    // window already sees them.
    void SetUp() override {
        window_system::disconnect_display();
        display::Metrics m = display::headless::HeadlessBackend::default_metrics();
        m.screen = {1600, 600};
        auto backend = std::make_unique<display::headless::HeadlessBackend>(m);
        m_screen = backend.get();
        // The second rectangle is the work area. The panel makes it start at y 30 on the left
        // monitor, while on the right it equals the full bounds.
        m_screen->set_monitors(
            {Monitor{left, {0, 30, 800, 600}, true}, Monitor{right, right, false}});
        window_system::connect_display(std::move(backend));
        g_received.clear();
        g_hooks = {};
    }
    static constexpr Rect left{0, 0, 800, 600};
    static constexpr Rect right{800, 0, 1600, 600};

    RECT rect_of(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
};

TEST_F(Monitors, ANewFrameTakesItsSizeAndPlaceFromThePrimaryWorkArea) {
    HWND hwnd = make_owner(false);
    RECT r = rect_of(hwnd);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 30) << "below the panel";
    EXPECT_EQ(r.right - r.left, 600);
    // Three quarters of the work area on both axes: 800 gives a width of 600, and 570 gives 427
    // after integer division.
    EXPECT_EQ(r.bottom - r.top, (600 - 30) * 3 / 4);
}

TEST_F(Monitors, AContextMenuNearTheBoundaryKeepsToTheMonitorOfThePress) {
    HWND hwnd = make_owner(false);
    // The frame straddles the boundary.
    SetWindowPos(hwnd, nullptr, 500, 100, 600, 400, SWP_NOZORDER);
    std::vector<Rect> shown;
    HMENU menu = make_file_menu();
    // The frame spans x 500 to 1100 and so lies on both monitors, which leaves the point to
    // decide. At 790 there are 10 units left before the boundary and the popup flips to end there;
    // at 810 it has room and starts there.
    for (int x : {790, 810}) {
        screen().script([&] {
            ASSERT_TRUE(popup());
            shown.push_back(popup()->rect);
            screen().type_key(VK_ESCAPE);
        });
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, x, 200, 0, hwnd, nullptr);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(left.contains(shown[0])) << "10 left of the boundary it opens leftwards";
    EXPECT_EQ(shown[0].right, 790);
    EXPECT_EQ(shown[0].top, 200);
    EXPECT_TRUE(right.contains(shown[1]));
    EXPECT_EQ(shown[1].left, 810);
    DestroyMenu(menu);
}

TEST_F(Monitors, TheBoxIsCentredOnItsOwnersMonitorAndKeptWithinIt) {
    struct Case {
        const char* name;
        RECT owner;
        Rect monitor;
    };
    // The middle owner has 300 of its 500 units on the left monitor, so that one counts as its
    // own.
    for (const Case& c : {Case{"on the right", {900, 100, 1500, 500}, right},
                          Case{"mostly left, hanging over", {500, 100, 1000, 500}, left},
                          Case{"at the right edge", {1300, 450, 1600, 600}, right}}) {
        HWND hwnd = make_owner(false);
        SetWindowPos(hwnd, nullptr, c.owner.left, c.owner.top, c.owner.right - c.owner.left,
                     c.owner.bottom - c.owner.top, SWP_NOZORDER);
        RECT box{};
        screen().script([&] {
            // GetLastActivePopup returns the owner itself when it has no popup, hence the
            // assertion. It is the way to reach the box while MessageBoxA is blocking.
            HWND b = GetLastActivePopup(hwnd);
            ASSERT_NE(b, hwnd) << c.name;
            box = rect_of(b);
            screen().type_key(VK_RETURN);
        });
        MessageBoxA(hwnd, "New button clicked", "menu demo", MB_OK);
        Rect at{box.left, box.top, box.right, box.bottom};
        EXPECT_TRUE(c.monitor.contains(at)) << c.name;
        int owner_centre = (c.owner.left + c.owner.right) / 2;
        // An owner hanging over the boundary need not have the box at its centre. At x 750 a box
        // wider than 100 would cross 800, so there only containment is required.
        if (c.monitor.contains(Rect{c.owner.left, c.owner.top, c.owner.right, c.owner.bottom})) {
            EXPECT_NEAR((box.left + box.right) / 2, owner_centre, 1) << c.name;
        }
        DestroyWindow(hwnd);
    }
}

class CellScreen : public MenuSession {
  protected:
    // Sets up a display measured in cells, with one-unit text, caption, border and buttons. As in
    // the other fixture, the base SetUp is not called, so the old display and shared state are
    // cleared here.
    void SetUp() override {
        window_system::disconnect_display();
        display::Metrics m = display::headless::HeadlessBackend::default_metrics();
        m.screen = {640, 192};
        m.unit = display::Metrics::Unit::Cell;
        m.text_height = 1;
        m.caption_height = 1;
        m.frame_border = 1;
        m.client_edge = 0;
        m.menu_padding_x = 8;
        m.dialog_padding = 1;
        m.button_width = 64;
        m.button_height = 1;
        auto backend = std::make_unique<display::headless::HeadlessBackend>(m);
        m_screen = backend.get();
        window_system::connect_display(std::move(backend));
        g_received.clear();
        g_hooks = {};
    }
};

// In a terminal nobody moves a box: after the screen shrank and grew again
// it is back over its owner, not left where the small screen pushed it.
TEST_F(CellScreen, ABoxReturnsOverItsOwnerAfterAResizeStorm) {
    HWND owner = make_owner(false);
    RECT before{}, after{};
    HWND box = nullptr;
    screen().script([&] {
        box = GetLastActivePopup(owner);
        GetWindowRect(box, &before);
        // On a screen this small the box has to move. The size is restored in the next step and
        // measured in the one after, so both changes have been handled by then.
        screen().resize_screen({120, 40});
    });
    screen().script([&] { screen().resize_screen({640, 192}); });
    screen().script([&] {
        GetWindowRect(box, &after);
        RECT frame{};
        GetWindowRect(owner, &frame);
        EXPECT_EQ(frame.right, 640) << "the frame follows the screen";
        screen().type_key(VK_RETURN);
    });
    MessageBoxA(owner, "New button clicked", "menu demo", MB_OK);
    ASSERT_NE(box, owner);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // Without this, a box stuck at the left edge both times would pass the comparison above.
    EXPECT_GT(after.left, 0);
}

}  // namespace

namespace {

using NewMetrics = MenuSession;

// A new desktop font: the frame hears its new client size, and the box and
// the open drop-down are laid out for the new metrics.
TEST_F(NewMetrics, LayTheFrameTheBoxAndTheOpenMenuOutAgain) {
    HWND owner = make_owner(true);
    display::Metrics bigger = screen().metrics();
    bigger.menu_bar_height += 10;
    bigger.menu_item_height += 10;
    bigger.button_height += 10;
    bigger.text_height += 4;
    RECT box_before{}, box_after{};
    int drop_before = 0, drop_after = 0;
    HWND box = nullptr;
    // Choosing New opens the box from inside the command, so its steps are queued here, after
    // those of the menu have run.
    g_hooks.command = [&](HWND, WPARAM) {
        screen().script([&] {
            box = GetLastActivePopup(owner);
            GetWindowRect(box, &box_before);
            // Built on the metrics the menu step has already applied, so the box sees a second
            // change: its buttons grow by 10 more, 20 in all.
            display::Metrics larger = bigger;
            larger.button_height += 10;
            larger.text_height += 4;
            screen().change_metrics(larger);
        });
        screen().script([&] {
            GetWindowRect(box, &box_after);
            screen().type_key(VK_RETURN);
        });
        MessageBoxA(owner, "New button clicked", "menu demo", MB_OK);
    };
    screen().click(bar_point("File"));
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        drop_before = drop_down()->rect.height();
        // Cleared just before the change, so a WM_SIZE counted in the next step was caused by the
        // new metrics and not by creating the frame.
        g_received.clear();
        screen().change_metrics(bigger);
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down()) << "the menu stays open";
        drop_after = drop_down()->rect.height();
        EXPECT_GE(count(WM_SIZE), 1);
        // Below the taller bar.
        EXPECT_EQ(drop_down()->rect.top, frame()->rect.top + bigger.frame_border +
                                             bigger.caption_height + bigger.menu_bar_height);
        screen().click(item_point(drop_down(), "New"));
    });
    EXPECT_TRUE(drain());
    EXPECT_GT(drop_after, drop_before);
    EXPECT_GT(box_after.bottom - box_after.top, box_before.bottom - box_before.top);
    // The box grows about its centre. Halving the sums can round, so one unit of difference is
    // allowed.
    EXPECT_NEAR((box_after.left + box_after.right) / 2, (box_before.left + box_before.right) / 2,
                1);
}

}  // namespace
