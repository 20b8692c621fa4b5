// The real quorlin-example as a Wayland client of a headless compositor of
// the test's own, typed at through a virtual keyboard and read back through
// the compositor's IPC and screenshots, as a user's desktop would see it.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "application_wayland_test.h"
#include "compositor.h"

namespace wayland_test {
namespace {

TEST_F(OnSway, FrameIsTitledAndNamedByTheApplicationIdAndDecoratedByTheCompositor) {
    const std::string tree = m_sway.swaymsg("-t get_tree");
    EXPECT_NE(tree.find("\"app_id\": \"" QUORLIN_APP_ID "\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"pid\": " + std::to_string(m_app.pid())), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos) << tree;
    // sway draws the title bar ("normal" border), so we draw no caption of our own.
    EXPECT_NE(tree.find("\"border\": \"normal\""), std::string::npos) << tree;
    Compositor::Image image = shot();
    EXPECT_TRUE(find_colour(image, 0x99B4D1).empty()) << "our own caption colour is on screen";
    EXPECT_FALSE(find_colour(image, 0xFFFFFF).empty()) << "no client area in the window colour";
}

TEST_F(OnSway, KeyboardWalkOpensFileShowsTheBoxAndExitsWithZero) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    Box bar = highlight_moved_from({});
    ASSERT_FALSE(bar.empty()) << "F10 highlighted no menu-bar title";

    ASSERT_TRUE(m_keys.tap(KEY_DOWN));
    Box item = highlight_moved_from(bar);
    ASSERT_FALSE(item.empty());
    // The bar keeps its title highlighted; the drop-down's first item adds to it below.
    EXPECT_GT(item.bottom, bar.bottom + 10) << "Down opened no drop-down under the bar";

    ASSERT_TRUE(m_keys.tap(KEY_ENTER));  // New
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "New showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));  // OK
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false)) << "Enter left the box up";

    // At a person's pace: keys typed ahead of the menu bar's opening reach
    // the window system's queue before its menu loop runs.
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_DOWN, KEY_ENTER}) {  // File, Exit
        ASSERT_TRUE(m_keys.tap(key));
        pause_ms(60);
    }
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "File, Exit left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

// The compositor repeats after 300 ms, then every 500 ms (its config here):
// Right held for 550 ms moves from File to Help and, repeated once, back.
TEST_F(OnSway, AHeldKeyRepeatsAtTheCompositorsPace) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    const Box file = highlight_moved_from({});
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(m_keys.tap(KEY_RIGHT));
    const Box help = highlight_moved_from(file);
    ASSERT_GT(help.left, file.right) << "Right did not move to Help";
    ASSERT_TRUE(m_keys.tap(KEY_LEFT));
    ASSERT_EQ(highlight_moved_from(help).left, file.left);

    ASSERT_TRUE(m_keys.send(KEY_RIGHT, true));
    pause_ms(550);
    ASSERT_TRUE(m_keys.send(KEY_RIGHT, false));
    pause_ms(600);  // a repeat that should not come would have by now
    const Box after = find_colour(shot(), highlight);
    EXPECT_EQ(after.left, file.left) << "held Right did not repeat exactly once";
}

TEST_F(OnSway, EscapeClosesTheDropDownAndTheFrameStays) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    Box bar = highlight_moved_from({});
    ASSERT_TRUE(m_keys.tap(KEY_DOWN));
    Box item = highlight_moved_from(bar);
    ASSERT_GT(item.bottom, bar.bottom + 10);
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    EXPECT_TRUE(wait_until([&] { return find_colour(shot(), highlight).empty(); }))
        << "the menu stayed open";
    EXPECT_FALSE(m_app.wait_exit(200));
}

TEST_F(OnSway, ContextMenuOpensAtThePressPointAndItsItemsAnswerThePointer) {
    const Box area = client();
    ASSERT_GT(area.right - area.left, 400);
    const int x = area.left + 200, y = area.top + 150;
    ASSERT_TRUE(m_pointer.move_to(x, y));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box menu = menu_in({x - 10, y - 10, area.right, area.bottom});
    ASSERT_FALSE(menu.empty()) << "a right press opened no menu";
    // The raised edge's light bands come first, then the face.
    EXPECT_NEAR(menu.left, x, 4);
    EXPECT_NEAR(menu.top, y, 4);
    EXPECT_GT(menu.right - menu.left, 40);

    // New is the first item: a click on it shows the box.
    ASSERT_TRUE(m_pointer.move_to(menu.left + 20, menu.top + 8));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "New, clicked, showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
    EXPECT_FALSE(m_app.wait_exit(0));
}

TEST_F(OnSway, WhileTheBoxIsUpTheFrameTakesNoInput) {
    ASSERT_NO_FATAL_FAILURE(open_the_box());
    // A right press on the frame's client area, away from the box, opens no menu.
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 120));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    pause_ms(300);
    EXPECT_TRUE(find_colour(shot(), 0xF0F0F0,
                            {area.left + 20, area.bottom - 130, area.left + 300, area.bottom - 10})
                    .empty())
        << "the disabled frame opened its context menu";
    EXPECT_NE(m_sway.swaymsg("-t get_tree").find("\"name\": \"menu demo\""), std::string::npos);
    // The box still answers, and the frame is itself again after it.
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 120));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    EXPECT_FALSE(menu_in({area.left + 20, area.bottom - 130, area.right, area.bottom}).empty())
        << "the frame took no right press after the box";
}

TEST_F(OnSway, APressOutsideEveryWindowClosesTheContextMenu) {
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 100, area.top + 100));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box inside{area.left + 20, area.top + 20, area.right, area.bottom};
    ASSERT_FALSE(menu_in(inside).empty());
    // The desktop's background: the compositor ends the popup's grab.
    ASSERT_TRUE(m_pointer.move_to(5, 5));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    EXPECT_TRUE(wait_until([&] { return find_colour(shot(), 0xF0F0F0, inside).empty(); }))
        << "the menu stayed open";
    // The menu loop has ended: the keyboard reaches the menu bar again.
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    EXPECT_FALSE(highlight_moved_from({}).empty());
    EXPECT_FALSE(m_app.wait_exit(0));
}

TEST_F(OnSway, AContextMenuAtTheOutputsCornerIsKeptOnIt) {
    // Most of the frame beyond the output's right and bottom edges.
    m_sway.swaymsg("'[app_id=" QUORLIN_APP_ID "] move position 900 800'");
    const int x = 1270, y = 1015;
    ASSERT_TRUE(m_pointer.move_to(x, y));  // its cursor inside the client area
    Box area;
    ASSERT_TRUE(wait_until([&] {
        area = client();
        return !area.empty() && area.left > 850;
    }));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box menu = menu_in({area.left + 20, area.top + 20, 1279, 1023});
    ASSERT_FALSE(menu.empty()) << "a right press opened no menu";
    EXPECT_GT(menu.right - menu.left, 40);
    EXPECT_LT(menu.right, x) << "not flipped to the left of the press";
    EXPECT_LT(menu.bottom, y) << "not flipped above the press";
    EXPECT_GE(menu.left, area.left);
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    EXPECT_FALSE(m_app.wait_exit(0));
}

// sway's "border csd" tells the decoration object the client decorates: the
// window system then draws its caption, and a drag on it moves the window.
TEST_F(OnSway, DecorationsLeftToUsGiveOurCaptionWhichMovesTheWindow) {
    const Box caption = our_caption();
    ASSERT_FALSE(caption.empty())
        << "no caption of ours after the compositor left decorations to us";
    const Box frame = surface();
    EXPECT_LE(caption.top - frame.top, 6) << "the caption is not at the top of the surface";

    const int x = (caption.left + caption.right) / 2, y = (caption.top + caption.bottom) / 2;
    ASSERT_TRUE(m_pointer.move_to(x, y));
    ASSERT_TRUE(m_pointer.button(BTN_LEFT, true));
    // The compositor takes the drag over once our request reaches it; motion
    // before that is ours alone.
    pause_ms(150);
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(m_pointer.move_to(x + 12 * step, y + 8 * step));
        pause_ms(10);
    }
    ASSERT_TRUE(m_pointer.button(BTN_LEFT, false));
    Box moved;
    EXPECT_TRUE(wait_until([&] {
        moved = surface();
        return moved.left != frame.left || moved.top != frame.top;
    })) << "dragging our caption did not move the window";
    EXPECT_NEAR(moved.left - frame.left, 120, 4);
    EXPECT_NEAR(moved.top - frame.top, 80, 4);
    EXPECT_FALSE(m_app.wait_exit(0));
}

// Our borders hand a drag to the compositor, which resizes the window from
// the edge pressed; the frame is laid out and painted again at each size.
TEST_F(OnSway, DraggingOurBordersResizesTheWindowFromThatEdge) {
    ASSERT_FALSE(our_caption().empty());
    struct Drag {
        const char* what;
        int x, y;    // where pressed: 0 the left or top edge, 1 the middle, 2 the right or bottom
        int dx, dy;  // how far dragged
        int left, top, right, bottom;  // how the edges move
    };
    static constexpr Drag drags[] = {
        // The corners' last pixels, the bottom-right one where the window starts.
        {"bottom-right corner", 2, 2, 40, 30, 0, 0, 40, 30},
        {"top-right corner", 2, 0, -40, 30, 0, 30, -40, 0},
        {"bottom-left corner", 0, 2, 40, -30, 40, 0, 0, -30},
        {"right border", 2, 1, 100, 0, 0, 0, 100, 0},
        {"bottom border", 1, 2, 0, 60, 0, 0, 0, 60},
        {"top-left corner", 0, 0, -40, -30, -40, -30, 0, 0},
        {"left border, narrower", 0, 1, 50, 0, 50, 0, 0, 0},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        const Box before = surface();
        auto at = [](int where, int low, int high) {
            return where == 0 ? low : where == 2 ? high - 1 : (low + high) / 2;
        };
        const int x = at(d.x, before.left, before.right), y = at(d.y, before.top, before.bottom);
        ASSERT_TRUE(m_pointer.move_to(x, y));
        ASSERT_TRUE(m_pointer.button(BTN_LEFT, true));
        pause_ms(150);  // the compositor takes the drag once our request reaches it
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(m_pointer.move_to(x + d.dx * step / 10, y + d.dy * step / 10));
            pause_ms(10);
        }
        // A slow client catches up with the last size before the drag ends;
        // released at once, the fixed edges of a corner drag were seen a few
        // pixels off under load.
        pause_ms(150);
        ASSERT_TRUE(m_pointer.button(BTN_LEFT, false));
        m_pointer.move_to(1275, 1020);  // off the window, out of the screenshots
        const Box want{before.left + d.left, before.top + d.top, before.right + d.right,
                       before.bottom + d.bottom};
        Box now;
        EXPECT_TRUE(wait_until([&] {
            now = surface();
            return std::abs(now.left - want.left) <= 2 && std::abs(now.top - want.top) <= 2 &&
                   std::abs(now.right - want.right) <= 2 && std::abs(now.bottom - want.bottom) <= 2;
        })) << "from "
            << before.left << "," << before.top << " " << before.right << "," << before.bottom
            << " to " << now.left << "," << now.top << " " << now.right << "," << now.bottom;
        // Painted at the new size, past where it ended before.
        std::string seen;
        EXPECT_TRUE(painted_at(now, seen)) << seen;
    }
    ASSERT_FALSE(m_app.wait_exit(0));
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 after the resizes left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

// CPU time a process has used, in clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

// Nothing to do, at rest and with a drop-down open after a repeated key: no
// descriptor or deadline of ours stays ready.
TEST_F(OnSway, IdleCostsNoCPUAtRestOrWithAMenuOpen) {
    for (bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "with a menu open" : "at rest");
        if (menu) {
            ASSERT_TRUE(m_keys.tap(KEY_F10));
            ASSERT_TRUE(m_keys.send(KEY_DOWN, true));
            pause_ms(400);  // past the compositor's repeat delay
            ASSERT_TRUE(m_keys.send(KEY_DOWN, false));
        }
        pause_ms(300);
        const long before = cpu_ticks(m_app.pid());
        pause_ms(2000);
        const long after = cpu_ticks(m_app.pid());
        ASSERT_GE(before, 0);
        EXPECT_LE(after - before, 1) << "an idle application spends no CPU";
    }
}

TEST_F(OnSway, OurCloseBoxEndsWithZero) {
    Compositor::Image image;
    const Box caption = our_caption(&image);
    ASSERT_FALSE(caption.empty());
    // The close box: the dark marks at the caption's right end.
    Box mark{caption.right, caption.bottom, caption.right - 60, caption.top};
    for (int y = caption.top; y <= caption.bottom; ++y)
        for (int x = caption.right - 60; x <= caption.right; ++x)
            if (dark(image.at(x, y))) {
                mark.left = std::min(mark.left, x);
                mark.right = std::max(mark.right, x);
                mark.top = std::min(mark.top, y);
                mark.bottom = std::max(mark.bottom, y);
            }
    ASSERT_FALSE(mark.empty()) << "no close box";
    ASSERT_TRUE(m_pointer.move_to((mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the close box left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, CloseFromTheCompositorEndsWithZero) {
    m_sway.swaymsg("'[app_id=" QUORLIN_APP_ID "] kill'");
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the compositor's close left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, AltF4EndsWithZero) {
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, LostCompositorEndsTheRunWithOneLineNamingIt) {
    m_sway.kill_now();
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << m_app.errors();
    EXPECT_EQ(std::count(m_app.errors().begin(), m_app.errors().end(), '\n'), 1) << m_app.errors();
    EXPECT_NE(m_app.errors().find(m_sway.socket_name()), std::string::npos) << m_app.errors();
}

// A compositor that stops answering while we run is not a fault: no bound
// of start-up ends the run then, with the box up or not, and a signal still
// ends it as it would otherwise.
TEST_F(OnSway, AStoppedCompositorIsWaitedForAndASignalStillEndsTheRun) {
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New: the box
        ASSERT_TRUE(m_keys.tap(key));
        pause_ms(100);
    }
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\""));
    ASSERT_EQ(::kill(m_sway.pid(), SIGSTOP), 0);
    // Longer than any bound of start-up.
    const std::optional<int> early = m_app.wait_exit(6500);
    EXPECT_FALSE(early) << "ended while the compositor was only stopped: " << m_app.errors();
    if (!early) ::kill(m_app.pid(), SIGTERM);
    const std::optional<int> status = early ? early : m_app.wait_exit(3000);
    ::kill(m_sway.pid(), SIGCONT);
    ASSERT_TRUE(status) << "SIGTERM left it running";
    EXPECT_EQ(*status, 128 + SIGTERM) << m_app.errors();
}

// The keyboard's keymap Russian then US, the Russian active: the F and N
// keys type Cyrillic letters, and still open File and choose New. US alone
// is the same as before.
struct LayoutCase {
    const char* name;
    const char* layouts;
};

class OnSwayLayouts : public OnSway, public ::testing::WithParamInterface<LayoutCase> {
  protected:
    OnSwayLayouts() {
        m_layouts = GetParam().layouts;
        m_logged = true;
    }
};

TEST_P(OnSwayLayouts, AltFOpensFileAndNOpensTheBox) {
    ASSERT_EQ(protocol().find(".get_popup("), std::string::npos);
    ASSERT_TRUE(m_keys.tap(KEY_F, {KEY_LEFTALT}));
    EXPECT_TRUE(wait_until([&] { return protocol().find(".get_popup(") != std::string::npos; }))
        << "Alt+F opened no drop-down";
    ASSERT_TRUE(m_keys.tap(KEY_N));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "Alt+F, N showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
}

INSTANTIATE_TEST_SUITE_P(Layouts, OnSwayLayouts,
                         ::testing::Values(LayoutCase{"RussianActiveBeforeUS", "ru,us"},
                                           LayoutCase{"USAlone", "us"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wayland_test
