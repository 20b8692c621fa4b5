/*
 * Tests how messages leave the queue: in what order, through which filters, and what raw screen
 * input turns into on the way. Most tests make a frame window, feed the headless screen or post
 * messages, and then either pull messages out one at a time to compare them or drain the queue and
 * count what the window procedure logged. The last test adds descriptors and deadlines from
 * outside to the same wait.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "display/keys.h"
#include "headless_session.h"
#include "test_window.h"
#include "window_system/wait_sources.h"

using MessageQueue = HeadlessSession;

// The four kinds are queued in nearly the reverse of the order in which they must come out, so
// arrival order cannot pass by chance.
TEST_F(MessageQueue, PostedBeforeInputBeforeQuitBeforePaint) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);  // leaves a paint pending
    display::Point inside = client_point(hwnd, 5, 5);
    screen().move(inside);
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        if (msg.message == WM_QUIT) {
            EXPECT_EQ(msg.wParam, 7u);
            // A quit belongs to no window, so it is not dispatched; the loop goes on to show that
            // the paint still comes after it.
            continue;
        }
        // Dispatching lets the window paint; a paint that is never carried out stays pending, and
        // this loop would not end.
        DispatchMessageA(&msg);
    }
    std::vector<UINT> expected{WM_USER + 1, WM_MOUSEMOVE, WM_QUIT, WM_PAINT};
    EXPECT_EQ(order, expected);
}

TEST_F(MessageQueue, FiltersAndStaleWindowsAndErrors) {
    HWND a = make_frame();
    HWND b = make_frame();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    MSG msg;
    // The filter passes over the older message for the other window and leaves it in the queue.
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    DestroyWindow(a);  // its message goes with it
    // The range covers both posted numbers, so an empty result shows that one was taken above and
    // the other went with its window.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    EXPECT_FALSE(PostMessageA(a, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(a, WM_USER, 0, 0), 0);
}

TEST_F(MessageQueue, TranslateMakesCharactersFromKeys) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    screen().type_key('A', "a");
    std::vector<std::pair<UINT, WPARAM>> seen;
    MSG msg;
    // The range takes in WM_CHAR as well as the key messages, and it keeps out the paint that
    // showing the window left.
    while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        seen.emplace_back(msg.message, msg.wParam);
        TranslateMessage(&msg);
    }
    // The character is posted when the press is translated, and posted messages go before input,
    // so it overtakes the release that was already waiting. The key carries 'A', the character the
    // typed 'a'.
    std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(seen, expected);
}

TEST_F(MessageQueue, DisplayLostEndsTheLoopWithAFailure) {
    // The window stays open and nobody posts a quit, so the lost display is what ends the loop,
    // with 1 in place of a quit code.
    make_frame();
    // Nothing scripted: the headless screen reports itself gone when waited on.
    EXPECT_EQ(run_loop(), 1);
    EXPECT_FALSE(window_system::display_lost_reason().empty());
}

TEST_F(MessageQueue, InputToADisabledWindowIsSwallowed) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    drain();
    EnableWindow(hwnd, FALSE);
    // Reset after showing and disabling, so the counts below belong to the three inputs alone.
    g_log = {};
    screen().click(client_point(hwnd, 10, 10));
    screen().type_key(display::key::Return);
    screen().close_request(surface_of(hwnd)->id);
    drain();
    EXPECT_EQ(g_log.count(WM_LBUTTONDOWN), 0);
    EXPECT_EQ(g_log.count(WM_KEYDOWN), 0);
    EXPECT_EQ(g_log.count(WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(MessageQueue, MousePressesBecomeClientOrNonClientMessages) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    drain();
    RECT r;
    GetWindowRect(hwnd, &r);
    struct Case {
        display::Point at;
        display::Button button;
        UINT expected;
    };
    auto m = screen().metrics();
    // The last two points lie outside the client area: one in the caption, just below the top
    // border, and one on the left border. Both must give the non-client message.
    std::vector<Case> cases = {
        {client_point(hwnd, 3, 4), display::Button::Right, WM_RBUTTONDOWN},
        {client_point(hwnd, 3, 4), display::Button::Left, WM_LBUTTONDOWN},
        {{r.left + 50, r.top + m.frame_border + 2}, display::Button::Right, WM_NCRBUTTONDOWN},
        {{r.left + 1, r.top + 100}, display::Button::Right, WM_NCRBUTTONDOWN},
    };
    for (const Case& c : cases) {
        screen().press(c.at, c.button);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        // A press at a new place may be preceded by moves, which are skipped.
        while (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE)
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, c.expected);
        if (c.expected == WM_RBUTTONDOWN) {
            // The press was made at client point 3, 4, so the message must carry client and not
            // screen coordinates.
            EXPECT_EQ(GET_X_LPARAM(msg.lParam), 3);
            EXPECT_EQ(GET_Y_LPARAM(msg.lParam), 4);
            EXPECT_TRUE(msg.wParam & MK_RBUTTON);
        }
        // Released and drained so that the next row starts with no button held.
        screen().release(c.at, c.button);
        drain();
    }
}

// The click and the second press are queued together, so hardly any time passes between them; what
// varies is a key in between or a shift of 20 units. Either one must turn the second press into a
// plain one.
TEST_F(MessageQueue, DoubleClicksNeedTwoQuickPressesWithNothingBetween) {
    struct Case {
        const char* name;
        bool key_between;
        int dx;
        UINT second;
    };
    std::vector<Case> cases = {
        {"same place", false, 0, WM_LBUTTONDBLCLK},
        {"a key between", true, 0, WM_LBUTTONDOWN},
        {"moved too far", false, 20, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases) {
        HWND hwnd = make_frame();
        ShowWindow(hwnd, SW_SHOW);
        drain();
        display::Point p = client_point(hwnd, 50, 50);
        screen().click(p);
        if (c.key_between) screen().type_key('A', "a");
        screen().press({p.x + c.dx, p.y});
        std::vector<UINT> presses;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Moves, releases, keys and paints come through as well and are dispatched without
            // being recorded.
            if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK)
                presses.push_back(msg.message);
            DispatchMessageA(&msg);
        }
        EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, c.second})) << c.name;
        screen().release({p.x + c.dx, p.y});
        DestroyWindow(hwnd);
        drain();
    }
}

// Others' descriptors and deadlines share the one wait: GetMessage sleeps
// until one of them is due and their callbacks run from inside it.
TEST_F(MessageQueue, OutsideSourcesAreWaitedOnAndDispatchedFromTheWait) {
    HWND hwnd = make_frame();
    drain();
    // Without this the headless screen would report itself gone on the first wait, as nothing is
    // scripted.
    screen().keep_waiting(true);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::string> seen;
    // A source is a pair of callbacks: one says what to wait for, the other runs when that is due
    // and gets the events.
    int pipe_source = window_system::add_wait_source(
        {[&] {
             return window_system::WaitRequest{fds[0], POLLIN, std::nullopt};
         },
         [&](short revents) {
             char c = 0;
             // Reading the byte also empties the pipe; left there, it would make the source due
             // again on the next wait.
             if ((revents & POLLIN) && read(fds[0], &c, 1) == 1)
                 seen.push_back(std::string("fd ") + c);
             // GetMessage returns for messages and not for callbacks, so the callback posts one to
             // wake the caller.
             PostMessageA(hwnd, WM_USER + 1, 0, 0);
         }});
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds on the monotonic clock, 30 ms ahead: at 5 s and 2,000,000 ns this is 5,000,000
    // + 2,000 + 30,000 = 5,032,000.
    std::uint64_t due = std::uint64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000 + 30000;
    bool timer_armed = true;
    int timer = window_system::add_wait_source(
        {[&] {
             // No descriptor, just a deadline. Once disarmed it asks for nothing; a deadline in
             // the past would otherwise stay due.
             return window_system::WaitRequest{
                 -1, 0, timer_armed ? std::optional<std::uint64_t>(due) : std::nullopt};
         },
         [&](short revents) {
             seen.push_back(revents ? "timer with events?" : "timer");
             timer_armed = false;
             PostMessageA(hwnd, WM_USER + 2, 0, 0);
         }});
    // Shares both the descriptor and the deadline of the other two, so it would have run if
    // removal had not worked.
    int removed =
        window_system::add_wait_source({[&] {
                                            return window_system::WaitRequest{fds[0], POLLIN, due};
                                        },
                                        [&](short) { seen.push_back("removed source ran"); }});
    window_system::remove_wait_source(removed);

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));  // sleeps until the deadline
    EXPECT_EQ(msg.message, WM_USER + 2u);
    clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_GE(std::uint64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000, due);
    // The exact list shows that both sources ran once, in order, and the removed one did not.
    EXPECT_EQ(seen, (std::vector<std::string>{"fd x", "timer"}));
    // Removed before the descriptors are closed and the locals they capture go out of scope.
    window_system::remove_wait_source(pipe_source);
    window_system::remove_wait_source(timer);
    close(fds[0]);
    close(fds[1]);
}
