/*
 * Runs the application through run_app() on a simulated screen and checks what start-up leaves
 * behind: the frame's styles, caption and menus, the show command, the command line, and the
 * clean-up after a failure. Steps queued with screen().script() run inside run_app(), so the tests
 * that open a window queue their checks first and end the step by posting WM_CLOSE, which lets the
 * run finish. The screen's observer hears of creating and showing as they happen, an order the
 * finished window cannot tell. Values stored by steps and observers are compared after the run.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "common/command_ids.h"

using Startup = AppSession;
using display::ShowState;

TEST_F(Startup, FrameIsMadeHiddenWithItsCaptionAndMenuBarThenShownAsMainWindow) {
    struct Seen {
        bool created = false;
        // Starts out as the opposite of what is expected, so an observer that hears nothing cannot
        // pass the test.
        bool main_during_creation = true;
        bool main_when_shown = false;
        std::string first_show;
    } seen;
    // Just the first "create" and the first "show" line count; the flags keep later ones from
    // overwriting what was noted.
    screen().observe([&](const std::string& line) {
        if (line.starts_with("create") && !seen.created) {
            seen.created = true;
            seen.main_during_creation = AfxGetApp()->m_pMainWnd != nullptr;
        }
        if (line.starts_with("show") && seen.first_show.empty()) {
            seen.first_show = line;
            seen.main_when_shown = AfxGetApp()->m_pMainWnd != nullptr && frame() != nullptr;
        }
    });
    screen().script([&] {
        HWND hwnd = frame();
        ASSERT_TRUE(hwnd);
        char title[64];
        GetWindowTextA(hwnd, title, sizeof title);
        EXPECT_STREQ(title, "Quorlin Example");
        EXPECT_EQ(frame_surface()->title, "Quorlin Example");
        // The frame is already shown when this step runs, so WS_VISIBLE is masked out before the
        // styles are compared.
        EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE) & ~WS_VISIBLE, WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_EXSTYLE), WS_EX_CLIENTEDGE);
        char cls[64];
        GetClassNameA(hwnd, cls, sizeof cls);
        EXPECT_STREQ(cls, "AfxFrameOrView42sd");
        EXPECT_EQ(GetClassLongPtrA(hwnd, GCL_STYLE), CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
        // A null instance asks for the shared system icon, so equal handles mean the same icon.
        EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)),
                  LoadIconA(nullptr, IDI_APPLICATION));
        EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(hwnd, GCLP_HCURSOR)),
                  LoadCursorA(nullptr, IDC_ARROW));
        EXPECT_STREQ(main_window()->GetRuntimeClass()->m_lpszClassName, "CFrameWnd");

        HMENU bar = GetMenu(hwnd);
        ASSERT_EQ(GetMenuItemCount(bar), 2);
        char text[16];
        GetMenuStringA(bar, 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "File");
        GetMenuStringA(bar, 1, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "Help");
        HMENU file = GetSubMenu(bar, 0);
        ASSERT_EQ(GetMenuItemCount(file), 2);
        EXPECT_EQ(GetMenuItemID(file, 0), IDM_NEW);
        EXPECT_EQ(GetMenuItemID(file, 1), IDM_EXIT);
        GetMenuStringA(file, 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "New");
        GetMenuStringA(file, 1, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, "Exit");
        // MF_STRING is zero, so equality also rules out grayed, disabled and checked.
        EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION), MF_STRING);
        // Help has a drop-down with nothing in it. A missing submenu would give -1, not 0.
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 1)), 0);
        // Drawn, in order.
        auto f = screen().find_text(frame_surface()->id, "File");
        auto h = screen().find_text(frame_surface()->id, "Help");
        ASSERT_TRUE(f && h);
        EXPECT_LT(f->rect.left, h->rect.left);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(SW_SHOWNORMAL), 0);
    EXPECT_TRUE(seen.created);
    EXPECT_FALSE(seen.main_during_creation);
    EXPECT_TRUE(seen.main_when_shown);
    EXPECT_TRUE(seen.first_show.ends_with("normal")) << seen.first_show;
}

struct ShowCase {
    int command;
    ShowState state;
};

class StartupShow : public AppSession, public ::testing::WithParamInterface<ShowCase> {};

// SW_SHOWMINIMIZED and SW_SHOWMINNOACTIVE both end up Minimized, so the surface state cannot tell
// them apart; the comparison with m_nCmdShow can. The step also has to run for SW_HIDE, where no
// window is visible.
TEST_P(StartupShow, TheShowCommandIsPassedOnUnchanged) {
    ShowState seen = ShowState::Normal;
    bool visible = true;
    screen().script([&] {
        seen = frame_surface()->state;
        visible = IsWindowVisible(frame());
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(GetParam().command), 0);
    EXPECT_EQ(seen, GetParam().state);
    EXPECT_EQ(visible, GetParam().state != ShowState::Hidden);
    EXPECT_EQ(AfxGetApp()->m_nCmdShow, GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(ShowCommands, StartupShow,
                         ::testing::Values(ShowCase{SW_SHOWMINIMIZED, ShowState::Minimized},
                                           ShowCase{SW_SHOWMAXIMIZED, ShowState::Maximized},
                                           ShowCase{SW_HIDE, ShowState::Hidden},
                                           ShowCase{SW_SHOWMINNOACTIVE, ShowState::Minimized},
                                           ShowCase{SW_SHOWDEFAULT, ShowState::Normal}),
                         [](const auto& info) { return show_command_name(info.param.command); });

TEST_F(Startup, CommandLineChangesNothingVisible) {
    std::vector<std::string> captions;
    // Each command line gets a complete run of its own, closed by its own step. Four captions at
    // the end therefore also show that the step ran four times.
    for (const char* line : {"", "--help", "-x \"a b\" some/file", "\xff\xfe garbage"}) {
        screen().script([&] {
            char title[64];
            GetWindowTextA(frame(), title, sizeof title);
            captions.push_back(title);
            EXPECT_EQ(GetMenuItemCount(GetMenu(frame())), 2);
            PostMessageA(frame(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(run_app(SW_SHOWNORMAL, line), 0);
        EXPECT_STREQ(AfxGetApp()->m_lpCmdLine, line);
    }
    EXPECT_EQ(captions, std::vector<std::string>(4, "Quorlin Example"));
}

// No step is queued here, so nothing would post WM_CLOSE if the message loop were entered.
TEST_F(Startup, FailedWindowCreationEndsWithAFailureAndNoLoop) {
    screen().refuse_surfaces(true);
    testing::internal::CaptureStderr();
    int status = run_app();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    EXPECT_NE(err.find("cannot create the window \"Quorlin Example\""), std::string::npos) << err;
    // One newline means that the failure is reported once, on a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(window_system::live_window_count(), 0u);
    EXPECT_EQ(screen().pending_steps(), 0u);
}

TEST_F(Startup, OutOfMemoryInTheFrameLeavesNoWindowBehind) {
    // Before the frame's storage exists, and once its window exists (the first
    // menu wrapper's allocation).
    for (bool after_window : {false, true}) {
        // The late case arms the failure from the observer, when the "create" line arrives, so the
        // allocations made before the window pass. The early case arms it before run_app() starts.
        if (after_window)
            screen().observe([](const std::string& line) {
                if (line.starts_with("create")) AfxFailNextAllocations(1);
            });
        else
            AfxFailNextAllocations(1);
        bool thrown = false;
        try {
            run_app();
        } catch (CMemoryException* e) {
            thrown = true;
            // MFC throws exceptions by pointer, and the handler that ends one has to release it
            // with Delete().
            e->Delete();
        }
        screen().observe(nullptr);
        // Disarms a failure that was not used up, so that it cannot hit the next round or the
        // checks.
        AfxFailNextAllocations(0);
        EXPECT_TRUE(thrown) << after_window;
        EXPECT_EQ(window_system::live_window_count(), 0u) << after_window;
        EXPECT_EQ(window_system::live_menu_count(), 0u) << after_window;
        EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    }
}
