/*
 * Drives the application's menu commands by message and checks the message box, the frame behind
 * it and the way the run ends. A test first queues steps with screen().script and then calls
 * run_app, whose message loop works through them in order. A step that posts a command is
 * therefore followed by a separate step that looks at the result. The last steps close the window,
 * since otherwise run_app would not return.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.h"
#include "common/command_ids.h"

namespace {

using display::SurfaceRole;

class Commands : public AppSession {
  public:
    // The last visible dialog, or null when none is up; callers test for null before using it.
    const display::headless::SurfaceRecord* box() {
        auto boxes = screen().visible_surfaces(SurfaceRole::Dialog);
        return boxes.empty() ? nullptr : boxes.back();
    }
    std::size_t box_count() { return screen().visible_surfaces(SurfaceRole::Dialog).size(); }
    // Everything the frame shows that a user could tell apart.
    std::string frame_look() {
        // Joins the state into one string so that before and after compare in a single check and a
        // failure prints both.
        RECT r;
        GetWindowRect(frame(), &r);
        char title[64];
        GetWindowTextA(frame(), title, sizeof title);
        return std::string(title) + " " + std::to_string(r.left) + "," + std::to_string(r.top) +
               " " + std::to_string(r.right) + "," + std::to_string(r.bottom) +
               (IsWindowVisible(frame()) ? " visible" : " hidden") +
               (IsWindowEnabled(frame()) ? " enabled" : " disabled") +
               (GetActiveWindow() == frame() ? " active" : "") +
               (GetFocus() == frame() ? " focused" : "") + " menu items " +
               std::to_string(GetMenuItemCount(GetMenu(frame())));
    }
};

}  // namespace

TEST_F(Commands, NewShowsTheBoxOwnedByTheFrameAndLeavesTheWindowAsItWas) {
    std::string before, after;
    int shown = 0;
    // Used for both openings. A failed ASSERT leaves only this lambda, not the test, so the shown
    // counter is what proves that both boxes were really seen.
    auto check_box = [&] {
        const auto* b = box();
        ASSERT_TRUE(b);
        ++shown;
        EXPECT_EQ(b->title, "menu demo");
        EXPECT_EQ(b->params.owner, frame_surface()->id);
        std::vector<std::string> texts;
        // Drops the caption and the close mark, then sorts, so the check doesn't depend on the
        // order of drawing.
        for (const auto& t : b->texts)
            if (t.text != "menu demo" && t.text != "X") texts.push_back(t.text);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"New button clicked", "OK"}));
        // The box is modal: its owner is disabled and the keyboard focus is on the box, so the
        // Return below goes there.
        EXPECT_FALSE(IsWindowEnabled(frame()));
        EXPECT_EQ(screen().focused(), b->id);
        screen().type_key(display::key::Return);
    };
    screen().script([&] {
        before = frame_look();
        PostMessageA(frame(), WM_COMMAND, IDM_NEW, 0);
    });
    screen().script(check_box);
    screen().script([&] {
        EXPECT_EQ(box_count(), 0u);
        after = frame_look();
        PostMessageA(frame(), WM_COMMAND, IDM_NEW, 0);  // and again
    });
    screen().script(check_box);
    screen().script([&] { PostMessageA(frame(), WM_COMMAND, IDM_EXIT, 0); });
    EXPECT_EQ(run_app(), 0);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(before, after);
    // Two equal looks could both be of a disabled or unfocused frame; this shows that the starting
    // state was the normal one.
    EXPECT_NE(before.find("enabled active focused"), std::string::npos) << before;
}

TEST_F(Commands, WhileTheBoxIsUpTheFrameTakesNoInputButStillPaints) {
    int paints_before = 0;
    screen().script([&] { PostMessageA(frame(), WM_COMMAND, IDM_NEW, 0); });
    screen().script([&] {
        ASSERT_TRUE(box());
        // Presses on the client area (the right one would open the context
        // menu), the close box and a close request from the desktop.
        RECT r;
        GetWindowRect(frame(), &r);
        auto m = screen().metrics();
        screen().click(client_point(frame(), 30, 30), display::Button::Right);
        screen().click(client_point(frame(), 40, 40), display::Button::Left);
        // A point inside the close box: just left of the right border, halfway down the caption.
        screen().click(
            {r.right - m.frame_border - 3, r.top + m.frame_border + m.caption_height / 2});
        screen().close_request(frame_surface()->id);
        // Counted after the clicks, so the rise checked in the next step covers the repaint asked
        // for on the next line.
        paints_before = frame_surface()->paints;
        InvalidateRect(frame(), nullptr, TRUE);
    });
    screen().script([&] {
        EXPECT_TRUE(IsWindow(frame()));
        EXPECT_EQ(box_count(), 1u);
        EXPECT_TRUE(screen().visible_surfaces(SurfaceRole::PopupMenu).empty());
        EXPECT_GT(frame_surface()->paints, paints_before);
        EXPECT_EQ(screen().focused(), box()->id);
        screen().type_key(display::key::Escape);
    });
    screen().script([&] {
        EXPECT_EQ(box_count(), 0u);
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
}

TEST_F(Commands, ExitReturnsBeforeTheWindowCloses) {
    bool alive_after_exit = false;
    screen().script([&] {
        // SendMessageA returns only when the handler has finished, so a handler that destroyed the
        // window directly would leave it dead here.
        SendMessageA(frame(), WM_COMMAND, IDM_EXIT, 0);
        // The close is only queued.
        alive_after_exit = IsWindow(frame()) && IsWindowVisible(frame());
    });
    EXPECT_EQ(run_app(), 0);
    EXPECT_TRUE(alive_after_exit);
    EXPECT_EQ(window_system::live_window_count(), 0u);
}

TEST_F(Commands, OnlyTheTwoIdentifiersReachAHandler) {
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
        bool box;
    };
    // Only the low word selects the command. IDM_NEW + 0x10000 * 7 has 7 in the high word and
    // still opens the box, while MAKEWPARAM(0, 1) has a low word of 0 and opens nothing.
    std::vector<Case> cases = {
        {IDM_NEW, 0, true},
        {MAKEWPARAM(IDM_NEW, 1), 0, true},  // the high word of a menu command is ignored
        {MAKEWPARAM(IDM_NEW, 0xFFFF), 0, true},
        {2003, 0, false},
        {0, 0, false},
        {MAKEWPARAM(0, 1), 0, false},
        {2001, 0, false},
        {2005, 0, false},
        {MAKEWPARAM(0xF060, 0), 0, false},
        {IDM_NEW + 0x10000 * 7, 0, true},
    };
    std::string before;
    for (const Case& c : cases) {
        // These steps run inside run_app, after the loop has ended. They hold c by reference,
        // which works because it refers to an element of cases, and cases outlives the run.
        screen().script([&] {
            // The frame exists only during the run, so the first step has to take the reference
            // look.
            if (before.empty()) before = frame_look();
            PostMessageA(frame(), WM_COMMAND, c.wParam, c.lParam);
        });
        screen().script([&] {
            EXPECT_EQ(box_count(), c.box ? 1u : 0u) << std::hex << c.wParam;
            // Dismisses an unexpected box too, so that one failing case doesn't upset the
            // following ones.
            if (box()) screen().type_key(display::key::Space);
        });
        screen().script([&] { EXPECT_EQ(frame_look(), before) << std::hex << c.wParam; });
    }
    screen().script([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(run_app(), 0);
}
