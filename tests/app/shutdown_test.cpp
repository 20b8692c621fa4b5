/*
 * Checks what state the application is in when its frame object is freed, and that the ways of
 * closing the window end the run alike. During the run, a step stores the frame's address and
 * handles in g_end; the free observer recognises that address and records what it finds at that
 * moment. The tests read the record after run_app has returned, when the frame itself can no
 * longer be asked.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"

namespace {

// What the end of the run looked like when the frame object was freed.
struct FrameEnd {
    // Kept only to compare addresses; the object is never reached through it.
    void* frame = nullptr;
    int frees = 0;
    bool main_window_null = false;
    bool quit_posted = false;
    bool window_alive = false;
    std::string title_at_end;
    HWND hwnd = nullptr;
    HMENU bar = nullptr;
};
// Global because the observer is a plain function with no context argument.
FrameEnd g_end;

// Runs for freed blocks in general and ignores those that aren't the remembered frame.
void on_free(void* block) {
    if (block != g_end.frame) return;
    ++g_end.frees;
    g_end.main_window_null = AfxGetApp()->m_pMainWnd == nullptr;
    MSG m;
    // PM_NOREMOVE leaves WM_QUIT in the queue; taking it out here would keep the message loop from
    // ending.
    g_end.quit_posted = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
    g_end.window_alive = IsWindow(g_end.hwnd);
    // Starts empty, so a window that is already gone gives an empty title and not stray bytes.
    char title[64] = "";
    GetWindowTextA(g_end.hwnd, title, sizeof title);
    g_end.title_at_end = title;
}

class Shutdown : public AppSession {
  protected:
    void SetUp() override {
        AppSession::SetUp();
        // Clears the record before the observer is installed, so no free is compared with an old
        // address.
        g_end = {};
        AfxSetFreeObserver(on_free);
    }
    void TearDown() override {
        // Removed first, so frees during the base teardown no longer reach on_free.
        AfxSetFreeObserver(nullptr);
        AppSession::TearDown();
    }
    // Call this from a step during the run, because there is no frame before it starts or after it
    // ends.
    void remember_frame() {
        g_end.frame = main_window();
        g_end.hwnd = frame();
        g_end.bar = GetMenu(frame());
    }
};

}  // namespace

TEST_F(Shutdown, EveryClosePathEndsTheRunWithStatusZeroInOrder) {
    using Screen = display::headless::HeadlessBackend;
    struct Path {
        const char* name;
        std::function<void(Shutdown&, Screen&)> close;
    };
    std::vector<Path> paths = {
        {"WM_CLOSE",
         [](Shutdown&, Screen&) { PostMessageA(AfxGetApp()->m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0); }},
        {"SC_CLOSE",
         [](Shutdown&, Screen&) {
             PostMessageA(AfxGetApp()->m_pMainWnd->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
        {"close box",
         [](Shutdown&, Screen& s) {
             RECT r;
             GetWindowRect(AfxGetApp()->m_pMainWnd->m_hWnd, &r);
             auto m = s.metrics();
             s.click({r.right - m.frame_border - 3, r.top + m.frame_border + m.caption_height / 2});
         }},
        {"desktop close request",
         [](Shutdown& t, Screen& s) { s.close_request(t.frame_surface()->id); }},
        {"Alt+F4",
         [](Shutdown&, Screen& s) {
             // Alt goes down first, then F4 is typed with the Alt modifier set.
             s.key_press(display::key::Menu, {}, display::modifier::Alt);
             s.type_key(display::key::F4, {}, display::modifier::Alt);
         }},
    };
    for (const Path& p : paths) {
        // Each path makes a new frame and must count its frees from zero.
        g_end = {};
        screen().script([&] {
            remember_frame();
            p.close(*this, screen());
        });
        // The log keeps entries from earlier paths, so the search below starts at this run's first
        // line.
        std::size_t log_before = screen().log().size();
        EXPECT_EQ(run_app(), 0) << p.name;
        EXPECT_EQ(g_end.frees, 1) << p.name;
        EXPECT_TRUE(g_end.main_window_null) << p.name;
        EXPECT_TRUE(g_end.quit_posted) << p.name;
        EXPECT_TRUE(g_end.window_alive) << p.name;  // freed inside the window's last message
        EXPECT_EQ(g_end.title_at_end, "Quorlin Example") << p.name;
        EXPECT_FALSE(IsWindow(g_end.hwnd)) << p.name;
        EXPECT_FALSE(IsMenu(g_end.bar)) << p.name;
        EXPECT_EQ(window_system::live_menu_count(), 0u) << p.name;
        EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
        // Hidden before the surface went away.
        const auto& log = screen().log();
        // -1 stands for not seen. The loop keeps the first "hidden" and the last "destroy", and a
        // missing entry fails the checks below.
        std::ptrdiff_t hidden = -1, destroyed = -1;
        for (std::size_t i = log_before; i < log.size(); ++i) {
            if (log[i].ends_with("hidden") && hidden < 0) hidden = static_cast<std::ptrdiff_t>(i);
            if (log[i].starts_with("destroy")) destroyed = static_cast<std::ptrdiff_t>(i);
        }
        EXPECT_GE(hidden, 0) << p.name;
        EXPECT_GT(destroyed, hidden) << p.name;
    }
}

TEST_F(Shutdown, LogOffIsAgreedToAndLeavesTheWindowAlone) {
    bool agreed = false;
    // Both flags start at the failing value, so a step that never ran can't pass.
    bool quit = true;
    screen().script([&] {
        remember_frame();
        agreed = SendMessageA(frame(), WM_QUERYENDSESSION, 0, 0) != 0;
        // TRUE says that the session is ending, FALSE that it goes on after all; neither may close
        // the window or post WM_QUIT.
        SendMessageA(frame(), WM_ENDSESSION, TRUE, 0);
        SendMessageA(frame(), WM_ENDSESSION, FALSE, 0);
        MSG m;
        quit = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
        EXPECT_TRUE(IsWindow(frame()));
        EXPECT_TRUE(IsWindowVisible(frame()));
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
    EXPECT_TRUE(agreed);
    EXPECT_FALSE(quit);
}
