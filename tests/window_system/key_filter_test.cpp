#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "display/keys.h"
#include "headless_session.h"
#include "test_window.h"
#include "window_system/ui_model.h"

// A key filter holds keys back until it lets them go; nothing overtakes a
// held key and nothing is lost.
namespace {

namespace ui = window_system::ui;

class KeyFilter : public HeadlessSession {
  protected:
    void TearDown() override {
        ui::set_key_filter({});
        HeadlessSession::TearDown();
    }
    // The input messages the window saw, as (message, wParam).
    std::vector<std::pair<UINT, WPARAM>> seen() {
        std::vector<std::pair<UINT, WPARAM>> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP)
                out.emplace_back(msg.message, msg.wParam);
            DispatchMessageA(&msg);
        }
        return out;
    }
};

using Seen = std::vector<std::pair<UINT, WPARAM>>;

TEST_F(KeyFilter, AHeldKeyAndEverythingAfterItWaitUntilLetGoInOrder) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    std::vector<ui::Key> offered;
    bool hold = true;
    ui::set_key_filter([&](const ui::Key& k) {
        offered.push_back(k);
        return hold;
    });
    screen().key_press('A', "a");
    screen().click(client_point(hwnd, 5, 5));
    screen().key_release('A');
    EXPECT_EQ(seen(), Seen{}) << "nothing overtakes the held key";
    ASSERT_EQ(offered.size(), 1u) << "the keys behind a held one wait unoffered";
    EXPECT_TRUE(offered[0].press);
    EXPECT_EQ(offered[0].key, 'A');
    EXPECT_EQ(offered[0].text, "a");

    // Let go: the press is taken, the click after it, then the release is
    // offered and held in its turn.
    ui::release_held_key(false);
    EXPECT_EQ(seen(), (Seen{{WM_KEYDOWN, 'A'}, {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}}));
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_FALSE(offered[1].press);
    ui::release_held_key(false);
    EXPECT_EQ(seen(), (Seen{{WM_KEYUP, 'A'}}));
}

TEST_F(KeyFilter, AConsumedKeyIsNeverTakenAndTheNextGoesOn) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    int offers = 0;
    ui::set_key_filter([&](const ui::Key& k) {
        ++offers;
        return k.key == 'A';  // only A is held
    });
    screen().key_press('A', "a");
    screen().key_press('B', "b");
    EXPECT_EQ(seen(), Seen{});
    EXPECT_EQ(offers, 1);
    ui::release_held_key(true);
    EXPECT_EQ(seen(), (Seen{{WM_KEYDOWN, 'B'}}));
    EXPECT_EQ(offers, 2);
    // Letting go with nothing held is nothing.
    ui::release_held_key(true);
    screen().key_press('C', "c");
    EXPECT_EQ(seen(), (Seen{{WM_KEYDOWN, 'C'}}));
}

TEST_F(KeyFilter, TakingTheFilterAwayLetsEverythingHeldGoOn) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    ui::set_key_filter([](const ui::Key&) { return true; });
    screen().key_press(display::key::Return);
    screen().key_press('X', "x");
    EXPECT_EQ(seen(), Seen{});
    ui::set_key_filter({});
    EXPECT_EQ(seen(), (Seen{{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, 'X'}}));
}

TEST_F(KeyFilter, WithoutAFilterKeysGoStraightOn) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    screen().type_key('A', "a");
    EXPECT_EQ(seen(), (Seen{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}}));
}

}  // namespace
