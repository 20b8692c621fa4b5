/*
 * Exercises top-level windows on a headless display, from creation and placement through show
 * states, activation, hit testing and painting to destruction. The tests act through Win32 calls
 * or post display events to the screen, and drain the queue where the effect arrives through it.
 * They then compare what the Win32 getters return, what the display surface recorded and which
 * messages reached the shared log. That log is global, so a test that measures one step clears it
 * or notes its length just before that step.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "display/colours.h"
#include "display/keys.h"
#include "headless_session.h"
#include "test_window.h"

using Windows = HeadlessSession;
using display::ShowState;

namespace {
std::vector<UINT> g_hook_seen;
LRESULT CALLBACK creation_hook(int code, WPARAM, LPARAM) {
    // Stores how many messages the log held when the hook ran, so a stored 0 means the hook came
    // before the first message.
    if (code == HCBT_CREATEWND) g_hook_seen.push_back(static_cast<UINT>(g_log.messages.size()));
    // Zero lets the creation go ahead; a nonzero answer to HCBT_CREATEWND would cancel it.
    return 0;
}
}  // namespace

TEST_F(Windows, CreationHookRunsBeforeTheFirstMessageAndWindowStartsHidden) {
    g_hook_seen.clear();
    // Hooks this thread only, which is why no module handle is needed. It is removed before the
    // first assertion, so a failing check cannot leave it installed for later tests.
    HHOOK hook = SetWindowsHookExA(WH_CBT, creation_hook, nullptr, GetCurrentThreadId());
    HWND hwnd = make_frame("Caption");
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(hwnd);
    ASSERT_EQ(g_hook_seen, std::vector<UINT>{0u});  // no message had arrived yet
    ASSERT_GE(g_log.messages.size(), 2u);
    EXPECT_EQ(g_log.messages[0], WM_NCCREATE);
    EXPECT_EQ(g_log.messages[1], WM_CREATE);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    auto* s = surface_of(hwnd);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, ShowState::Hidden);
    EXPECT_EQ(s->title, "Caption");
    // The window class was registered with IDI_APPLICATION, and the surface must carry that
    // choice.
    EXPECT_TRUE(s->params.application_icon);
}

TEST_F(Windows, DefaultPlacementIsSizedFromTheScreenAndCascades) {
    HWND a = make_frame();
    HWND b = make_frame();
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    auto size = screen().metrics().screen;
    // make_frame leaves position and size to CW_USEDEFAULT, so three quarters of the screen is the
    // window system's own default. The division is integral: a screen 1000 wide gives 750.
    EXPECT_EQ(ra.right - ra.left, size.width * 3 / 4);
    EXPECT_EQ(ra.bottom - ra.top, size.height * 3 / 4);
    // The second window must start further right and further down, yet still fit on the screen.
    EXPECT_GT(rb.left, ra.left);
    EXPECT_GT(rb.top, ra.top);
    EXPECT_LE(rb.right, size.width);
    EXPECT_LE(rb.bottom, size.height);
}

// A ShowWindow command and what must hold after it is given to a new, still hidden window. The
// four flags match IsWindowVisible, IsIconic, IsZoomed and whether the window is the active one.
struct ShowCase {
    int command;
    ShowState state;
    bool visible, iconic, zoomed, active;
};

class ShowCommands : public HeadlessSession, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowCommands, LeaveTheWindowInTheMatchingState) {
    const ShowCase& c = GetParam();
    HWND hwnd = make_frame();
    // The result tells whether the window was visible before, not whether the call worked, so it
    // is false for each command here, SW_HIDE included.
    EXPECT_FALSE(ShowWindow(hwnd, c.command));  // it was hidden
    EXPECT_EQ(bool(IsWindowVisible(hwnd)), c.visible);
    EXPECT_EQ(bool(IsIconic(hwnd)), c.iconic);
    EXPECT_EQ(bool(IsZoomed(hwnd)), c.zoomed);
    EXPECT_EQ(GetActiveWindow() == hwnd, c.active);
    // A window without a surface counts as hidden, so the SW_HIDE case passes whether or not a
    // surface exists.
    EXPECT_EQ(surface_of(hwnd) ? surface_of(hwnd)->state : ShowState::Hidden, c.state);
    if (c.zoomed) {
        RECT r;
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.right - r.left, screen().metrics().screen.width);
    }
}

// The commands run from 0 to 11. Minimised windows still count as visible, as IsWindowVisible
// reports the style and not what can be seen. SW_SHOWMINIMIZED keeps the window active, while
// SW_MINIMIZE, SW_SHOWMINNOACTIVE and SW_FORCEMINIMIZE do not. The generator turns each command
// into a test name, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    AllCommands, ShowCommands,
    ::testing::Values(ShowCase{SW_HIDE, ShowState::Hidden, false, false, false, false},
                      ShowCase{SW_SHOWNORMAL, ShowState::Normal, true, false, false, true},
                      ShowCase{SW_SHOWMINIMIZED, ShowState::Minimized, true, true, false, true},
                      ShowCase{SW_SHOWMAXIMIZED, ShowState::Maximized, true, false, true, true},
                      ShowCase{SW_SHOWNOACTIVATE, ShowState::Normal, true, false, false, false},
                      ShowCase{SW_SHOW, ShowState::Normal, true, false, false, true},
                      ShowCase{SW_MINIMIZE, ShowState::Minimized, true, true, false, false},
                      ShowCase{SW_SHOWMINNOACTIVE, ShowState::Minimized, true, true, false, false},
                      ShowCase{SW_SHOWNA, ShowState::Normal, true, false, false, false},
                      ShowCase{SW_RESTORE, ShowState::Normal, true, false, false, true},
                      ShowCase{SW_SHOWDEFAULT, ShowState::Normal, true, false, false, true},
                      ShowCase{SW_FORCEMINIMIZE, ShowState::Minimized, true, true, false, false}),
    [](const auto& info) { return show_command_name(info.param.command); });

TEST_F(Windows, RestoreAfterMaximiseGivesBackTheNormalPlacement) {
    HWND hwnd = make_frame();
    RECT before, after;
    GetWindowRect(hwnd, &before);
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    ShowWindow(hwnd, SW_RESTORE);
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right, after.right);
    EXPECT_FALSE(IsZoomed(hwnd));
    // 12 is one past SW_FORCEMINIMIZE, the last command. The window is visible by now, so a valid
    // command would return true; false together with the error code marks a rejection.
    EXPECT_FALSE(ShowWindow(hwnd, 12));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Where the desktop gives a maximised window its size (a Wayland compositor's
// configure), the window keeps its size until that answer, and the answer's
// state is the window's, whatever was asked.
struct DesktopAnswer {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters that
    // googletest allows there.
    const char* name;
    bool granted;
};

class DesktopSizes : public HeadlessSession, public ::testing::WithParamInterface<DesktopAnswer> {
  protected:
    // Creates and shows a frame on a display where the desktop decides sizes. The metrics change
    // comes first so that creation and showing already run under that rule, and the drain keeps
    // their messages out of what the test measures next.
    HWND shown_frame() {
        display::Metrics m = screen().metrics();
        m.desktop_sizes = true;
        screen().change_metrics(m);
        HWND hwnd = make_frame();
        ShowWindow(hwnd, SW_SHOW);
        drain();
        return hwnd;
    }
    // Plays the desktop's part: posts one event for the window's surface and drains the queue, so
    // the effects can be checked on return. The window must already have a surface. The rectangle
    // takes window edges as GetWindowRect gives them and stays empty for a StateChanged event.
    void answer(HWND hwnd, display::EventKind kind, ShowState state, RECT rect = {}) {
        display::Event e;
        e.kind = kind;
        e.surface = surface_of(hwnd)->id;
        e.show_state = state;
        e.rect = {rect.left, rect.top, rect.right, rect.bottom};
        screen().post_event(e);
        drain();
    }
    static int width(const RECT& r) { return r.right - r.left; }
};

TEST_P(DesktopSizes, AMaximiseWaitsForTheDesktopsAnswerAndTakesItsState) {
    HWND hwnd = shown_frame();
    RECT before, asked, after;
    GetWindowRect(hwnd, &before);
    ShowWindow(hwnd, SW_MAXIMIZE);
    drain();
    GetWindowRect(hwnd, &asked);
    EXPECT_EQ(width(asked), width(before)) << "resized before the desktop's answer";
    // The surface already holds the requested state while the window still has its old size, which
    // shows that the request went out without being taken as done.
    EXPECT_EQ(surface_of(hwnd)->state, ShowState::Maximized) << "not asked of the desktop";
    const display::Size whole = screen().metrics().screen;
    // From here the log holds only what the desktop's answer causes.
    g_log = {};
    if (GetParam().granted) {
        answer(hwnd, display::EventKind::Configure, ShowState::Maximized,
               {0, 0, whole.width, whole.height});
    } else {
        // A refusal comes in two parts: first the state goes back to normal, then a configure
        // repeats the old rectangle.
        answer(hwnd, display::EventKind::StateChanged, ShowState::Normal);
        answer(hwnd, display::EventKind::Configure, ShowState::Normal, before);
    }
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(bool(IsZoomed(hwnd)), GetParam().granted);
    EXPECT_EQ(width(after), GetParam().granted ? whole.width : width(before));
    WINDOWPLACEMENT placement{};
    GetWindowPlacement(hwnd, &placement);
    EXPECT_EQ(placement.showCmd, GetParam().granted ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    // The normal placement must keep the width from before the request, whichever answer came.
    EXPECT_EQ(width(placement.rcNormalPosition), width(before));
    // Holds for a refusal too, where the width ends as it began: the change of state alone must
    // still be reported.
    EXPECT_GE(g_log.count(WM_SIZE), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, DesktopSizes,
                         ::testing::Values(DesktopAnswer{"Granted", true},
                                           DesktopAnswer{"Refused", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop maximises and restores the window itself (its own caption's
// double-click): the window system's state follows, the normal placement kept.
TEST_F(DesktopSizes, TheDesktopsOwnMaximiseAndRestoreAreFollowed) {
    // Shares the fixture with the parameterised test but runs without a parameter, so GetParam
    // must not be called here.
    HWND hwnd = shown_frame();
    RECT before, after;
    GetWindowRect(hwnd, &before);
    const display::Size whole = screen().metrics().screen;
    // No ShowWindow call comes before this, so the window system learns of the maximise from the
    // event alone.
    answer(hwnd, display::EventKind::StateChanged, ShowState::Maximized);
    answer(hwnd, display::EventKind::Configure, ShowState::Maximized,
           {0, 0, whole.width, whole.height});
    EXPECT_TRUE(IsZoomed(hwnd));
    WINDOWPLACEMENT placement{};
    GetWindowPlacement(hwnd, &placement);
    // The configure carried the whole screen's rectangle, which must not overwrite the normal
    // placement.
    EXPECT_EQ(width(placement.rcNormalPosition), width(before));
    answer(hwnd, display::EventKind::StateChanged, ShowState::Normal);
    answer(hwnd, display::EventKind::Configure, ShowState::Normal, before);
    GetWindowRect(hwnd, &after);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(width(after), width(before));
    // Maximised again from here is asked of the desktop, not taken as done.
    ShowWindow(hwnd, SW_MAXIMIZE);
    EXPECT_EQ(surface_of(hwnd)->state, ShowState::Maximized);
}

TEST_F(Windows, DestroyHidesThenSendsDestroyThenNcDestroyAndTakesTheMenuAlong) {
    HWND hwnd = make_frame();
    ShowWindow(hwnd, SW_SHOW);
    HMENU bar = CreateMenu();
    HMENU drop = CreatePopupMenu();
    // The popup hangs from the bar and the bar from the window, so destroying the window must free
    // both menus.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(drop), "File");
    SetMenu(hwnd, bar);
    // Leaves only the messages of the destruction in the log, so the searches below cannot match
    // earlier ones.
    g_log = {};
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsMenu(bar));
    EXPECT_FALSE(IsMenu(drop));
    auto destroy = std::find(g_log.messages.begin(), g_log.messages.end(), WM_DESTROY);
    auto nc = std::find(g_log.messages.begin(), g_log.messages.end(), WM_NCDESTROY);
    ASSERT_NE(destroy, g_log.messages.end());
    EXPECT_LT(destroy, nc);
    EXPECT_EQ(nc + 1, g_log.messages.end());  // the last message
    const auto& log = screen().log();
    auto hidden = std::find_if(log.rbegin(), log.rend(),
                               [](const std::string& s) { return s.ends_with("hidden"); });
    EXPECT_NE(hidden, log.rend());
    // The handle is dead by now, so destroying it a second time must fail.
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(Windows, EveryClosePathEndsInDestroy) {
    // One way of closing a window; the name labels the failures of its round.
    struct Path {
        const char* name;
        std::function<void(HWND, display::headless::HeadlessBackend&)> act;
    };
    std::vector<Path> paths = {
        {"close request",
         [this](HWND h, display::headless::HeadlessBackend& s) {
             s.close_request(surface_of(h)->id);
         }},
        {"close box",
         [](HWND h, display::headless::HeadlessBackend& s) {
             RECT r;
             GetWindowRect(h, &r);
             auto m = s.metrics();
             // Aims inside the right end of the caption, halfway down it. With a border of 4, a
             // caption 18 high, the right edge at 400 and the top at 100, the click lands at (392,
             // 113).
             s.click({r.right - m.frame_border - 4, r.top + m.frame_border + m.caption_height / 2});
         }},
        {"Alt+F4",
         [](HWND, display::headless::HeadlessBackend& s) {
             // Alt is held down around F4 and also passed as a modifier with the key, as a
             // keyboard would report the pair.
             s.key_press(display::key::Menu, {}, display::modifier::Alt);
             s.type_key(display::key::F4, {}, display::modifier::Alt);
             s.key_release(display::key::Menu);
         }},
        {"WM_CLOSE",
         [](HWND h, display::headless::HeadlessBackend&) { PostMessageA(h, WM_CLOSE, 0, 0); }},
        {"SC_CLOSE",
         [](HWND h, display::headless::HeadlessBackend&) {
             PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const Path& p : paths) {
        HWND hwnd = make_frame();
        ShowWindow(hwnd, SW_SHOW);
        // The lambda holds hwnd and p by reference, so it has to run before this round of the loop
        // ends; run_loop below is called within the same round.
        screen().script([&] { p.act(hwnd, screen()); });
        // The 0 is the quit code that logging_proc posts on WM_NCDESTROY, so the loop's normal end
        // depends on the window really being destroyed.
        EXPECT_EQ(run_loop(), 0) << p.name;
        EXPECT_FALSE(IsWindow(hwnd)) << p.name;
        // However the close began, it must pass through the window procedure as exactly one
        // WM_CLOSE. make_frame empties the log each round, so the counts do not add up across
        // paths.
        EXPECT_EQ(g_log.count(WM_CLOSE), 1) << p.name;
        EXPECT_TRUE(window_system::display_lost_reason().empty()) << p.name;
    }
}

TEST_F(Windows, HitTestingSplitsTheWindowIntoItsParts) {
    HWND hwnd = make_frame();
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_STRING, 1, "Item");
    SetMenu(hwnd, bar);
    RECT r;
    GetWindowRect(hwnd, &r);
    auto m = screen().metrics();
    // WM_NCHITTEST takes screen coordinates, packed as two 16-bit halves, so the points below are
    // built from the window rectangle and not from client positions.
    auto hit = [&](int x, int y) { return SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
    int b = m.frame_border;
    // Going down from the top come the border, the caption and the menu bar. With a border of 4
    // and a caption of 18, this probes 13 below the top, and the menu probe further down is at 24.
    EXPECT_EQ(hit(r.left + 100, r.top + b + m.caption_height / 2), HTCAPTION);
    EXPECT_EQ(hit(r.right - b - 2, r.top + b + 2), HTCLOSE);
    EXPECT_EQ(hit(r.left + 100, r.top + b + m.caption_height + 2), HTMENU);
    EXPECT_EQ(hit(r.left + 1, r.top + 200), HTLEFT);
    EXPECT_EQ(hit(r.right - 1, r.bottom - 1), HTBOTTOMRIGHT);
    display::Point c = client_point(hwnd, 0, 0);
    EXPECT_EQ(hit(c.x, c.y), HTCLIENT);
    // make_frame asks for WS_EX_CLIENTEDGE by default, so the pixel just left of the client area
    // belongs to that edge.
    EXPECT_EQ(hit(c.x - 1, c.y), HTBORDER);  // the client edge
    EXPECT_EQ(hit(r.right + 5, r.top), HTNOWHERE);
}

TEST_F(Windows, PaintingErasesWithTheClassBrushAndDrawsTheCaption) {
    HWND hwnd = make_frame("Painted");
    ShowWindow(hwnd, SW_SHOW);
    drain();
    auto* s = surface_of(hwnd);
    ASSERT_TRUE(s);
    EXPECT_GE(s->paints, 1);
    auto caption = screen().find_text(s->id, "Painted");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->colour, display::colour::CaptionText);
    EXPECT_GE(g_log.count(WM_ERASEBKGND), 1);
    // The client area in the window colour, inside a sunken edge.
    RECT client;
    GetClientRect(hwnd, &client);
    display::Point origin = client_point(hwnd, 0, 0);
    // The surface records its drawing relative to its own top left corner, so the client area is
    // moved from screen to surface coordinates. With the surface at x 100 and the client origin at
    // x 106, the area starts at 6.
    display::Rect area = display::Rect{0, 0, client.right, client.bottom}.offset(
        origin.x - s->rect.left, origin.y - s->rect.top);
    bool erased = std::any_of(s->fills.begin(), s->fills.end(), [&](const auto& f) {
        return f.rect == area && f.colour == display::colour::Window;
    });
    EXPECT_TRUE(erased);
    int edge = screen().metrics().client_edge;
    bool sunken = std::any_of(s->edges.begin(), s->edges.end(), [&](const auto& e) {
        // A negative inset grows the rectangle, as the edge is drawn around the client area. With
        // an edge of 2, an area from 6 to 206 across is framed from 4 to 208.
        return e.style == display::EdgeStyle::Sunken && e.rect == area.inset(-edge, -edge);
    });
    EXPECT_TRUE(sunken);
    MSG msg;
    // WM_PAINT is reported for as long as a window has an invalid region, so finding none means
    // that painting cleared it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // validated
}

// The desktop gives the activation to another application: our window is no
// longer active and draws its caption so; the keyboard going to a popup of
// ours is not that. Given back, the window is active again.
TEST_F(Windows, ActivationTakenByTheDesktopLeavesNoWindowActiveUntilGivenBack) {
    HWND hwnd = make_frame("Active");
    ShowWindow(hwnd, SW_SHOW);
    drain();
    auto* s = surface_of(hwnd);
    ASSERT_TRUE(s);
    ASSERT_EQ(GetActiveWindow(), hwnd);
    // Goes through the recorded fills in order and keeps the last caption colour, which is how the
    // caption looks now. It gives 0 if no caption was filled.
    auto caption_fill = [&] {
        display::Rgb last = 0;
        for (const auto& f : s->fills)
            if (f.colour == display::colour::ActiveCaption ||
                f.colour == display::colour::InactiveCaption)
                last = f.colour;
        return last;
    };
    ASSERT_EQ(caption_fill(), display::colour::ActiveCaption);
    struct Step {
        const char* what;
        display::EventKind kind;
        bool deactivated;
        bool active;
        display::Rgb caption;
        std::vector<WPARAM> activations;  // the WM_ACTIVATEs it brings
    };
    // The steps run in this order on one window, each starting from the state the last one left.
    // The first two send the same FocusOut event and differ only in its deactivated flag, which
    // alone decides whether the window loses the activation.
    const Step steps[] = {
        {"the keyboard to a popup of ours",
         display::EventKind::FocusOut,
         false,
         true,
         display::colour::ActiveCaption,
         {}},
        {"the activation to another application",
         display::EventKind::FocusOut,
         true,
         false,
         display::colour::InactiveCaption,
         {WA_INACTIVE}},
        {"the activation given back",
         display::EventKind::FocusIn,
         false,
         true,
         display::colour::ActiveCaption,
         {WA_ACTIVE}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Marks the log's length instead of clearing it, so only messages from this step are
        // searched.
        const std::size_t mark = g_log.messages.size();
        display::Event e;
        e.kind = step.kind;
        e.surface = s->id;
        e.deactivated = step.deactivated;
        screen().post_event(e);
        drain();
        EXPECT_EQ(GetActiveWindow() == hwnd, step.active);
        EXPECT_EQ(caption_fill(), step.caption);
        std::vector<WPARAM> activations;
        for (std::size_t i = mark; i < g_log.messages.size(); ++i)
            if (g_log.messages[i] == WM_ACTIVATE) activations.push_back(g_log.wparams[i]);
        // Compares the whole list, so a surplus WM_ACTIVATE fails as well as a lacking one. The
        // first step expects none. Reading wparams by a message's index works because logging_proc
        // appends to both vectors together.
        EXPECT_EQ(activations, step.activations);
    }
}

TEST_F(Windows, RepaintingTheFrameLeavesTheClientAreaAlone) {
    HWND hwnd = make_frame("Frame only");
    ShowWindow(hwnd, SW_SHOW);
    drain();
    auto* s = surface_of(hwnd);
    std::size_t before = s->fills.size();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME);
    // A wParam of 1 asks for the whole frame instead of a region.
    SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    drain();
    // Without new fills the loop below would check nothing and pass, so the test stops here in
    // that case.
    ASSERT_GT(s->fills.size(), before);  // the frame was painted again
    // One point just inside the client area serves as the probe: a new fill that covers it means
    // the client area was painted over.
    display::Point origin = client_point(hwnd, 1, 1);
    display::Point inside{origin.x - s->rect.left, origin.y - s->rect.top};
    for (std::size_t i = before; i < s->fills.size(); ++i)
        EXPECT_FALSE(s->fills[i].rect.contains(inside)) << i;
}

TEST_F(Windows, AMoveFromOutsideKeepsThePaintAndANewSizeRepaints) {
    HWND hwnd = make_frame("Moved");
    ShowWindow(hwnd, SW_SHOW);
    drain();
    auto* s = surface_of(hwnd);
    ASSERT_TRUE(s);
    // A copy, not a reference, because the events below change the surface's rectangle and both
    // target positions are worked out from the first one.
    const display::Rect at = s->rect;
    auto configure = [&](display::Rect rect) {
        display::Event e;
        e.kind = display::EventKind::Configure;
        e.surface = s->id;
        e.rect = rect;
        // Cleared just before posting, so the counts after each call belong to that configure
        // alone.
        g_log = {};
        screen().post_event(e);
        drain();
    };

    // Both edges shift by the same amount, so the size stays the same and only a move may be
    // reported.
    configure(at.offset(40, 30));
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, at.left + 40);
    EXPECT_EQ(g_log.count(WM_MOVE), 1);
    EXPECT_EQ(g_log.count(WM_PAINT), 0) << "the display keeps what a moved window shows";
    EXPECT_EQ(g_log.count(WM_NCPAINT), 0);

    // Measured from the first rectangle, so the window goes back to its old corner as well as
    // growing 50 wider. The new size must bring one paint with one erase.
    configure({at.left, at.top, at.right + 50, at.bottom});
    EXPECT_EQ(g_log.count(WM_SIZE), 1);
    EXPECT_EQ(g_log.count(WM_PAINT), 1);
    EXPECT_EQ(g_log.count(WM_ERASEBKGND), 1);
}

TEST_F(Windows, ClientToScreenAndBackAgree) {
    HWND hwnd = make_frame();
    // The point lies above the client area on purpose: the conversion must shift points outside it
    // too, without clipping them.
    POINT p{10, -20};
    ASSERT_TRUE(ClientToScreen(hwnd, &p));
    RECT r;
    GetWindowRect(hwnd, &r);
    // The frame lies between the window's left edge and the client area, so the screen position
    // must exceed the plain sum.
    EXPECT_GT(p.x, r.left + 10);
    ScreenToClient(hwnd, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, -20);
    // A handle that belongs to no window must be refused.
    EXPECT_FALSE(ClientToScreen(reinterpret_cast<HWND>(0x4242), &p));
}

TEST_F(Windows, ClassesRegisterOnceAndUnknownClassesFail) {
    // Makes sure that TestFrame exists even when this test runs alone; otherwise the registration
    // below would succeed.
    test_class();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "testframe";  // names ignore case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}
