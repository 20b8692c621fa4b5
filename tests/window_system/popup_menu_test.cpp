/*
 * Drives TrackPopupMenu on a headless display and checks where the menu appears, what it chooses
 * and what it leaves behind. The call runs its own loop until the menu closes, so the clicks, keys
 * and display events for it are queued beforehand as script steps. Some tests call it directly;
 * others install a ContextMenu, so that a right press makes the owner open the menu while drain()
 * is pumping messages. Callbacks in g_hooks capture test locals by reference, so those locals must
 * outlive the pumping. The outcome is read from the return value, from the messages the owner
 * received and from the surfaces and grabs that remain.
 */
#include <gtest/gtest.h>

#include "menu_owner.h"
#include "window_system/ui_model.h"

namespace c = display::colour;
using PopupMenu = MenuSession;

namespace {

// What the owner does on a right press: a fresh menu at the press point
// (moved by `offset`), released again once tracking returns.
struct ContextMenu {
    // Read at the time of the press, so a test may change the flags or the offset after install().
    UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON;
    POINT offset{0, 0};
    std::vector<POINT> opened_at;
    std::vector<BOOL> results;
    // False for as long as TrackPopupMenu is running. The command hook reads it to tell a command
    // posted for later from one sent inside the call.
    bool returned = false;

    // The hook keeps a pointer to this object, so the object must outlive all pumping that can
    // bring a right press. A point is noted before the menu opens and a result after it closes, so
    // opened_at is one ahead of results while a menu is up.
    void install() {
        g_hooks.right_press = [this](HWND hwnd, POINT p) {
            // The press arrives in client coordinates, while TrackPopupMenu takes screen
            // coordinates.
            ClientToScreen(hwnd, &p);
            p.x += offset.x;
            p.y += offset.y;
            opened_at.push_back(p);
            HMENU menu = make_file_menu();
            returned = false;
            results.push_back(TrackPopupMenu(menu, flags, p.x, p.y, 0, hwnd, nullptr));
            returned = true;
            DestroyMenu(menu);
        };
    }
};

}  // namespace

TEST_F(PopupMenu, BadMenuOrOwnerFailsWithTheReason) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x7777), 0, 10, 10, 0, hwnd, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 10, 10, 0, reinterpret_cast<HWND>(0x7777), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    // Arguments are checked before the owner is told anything, so a failed call sends not even the
    // notice of entering the menu loop.
    EXPECT_TRUE(g_received.empty());
}

// Which edge of the menu must be where on one axis. The first three relate it to the requested
// point; the last two are for a menu pushed against a screen edge.
enum class At { StartsAtPoint, EndsAtPoint, CentredOnPoint, ScreenStart, ScreenEnd };

struct Placement {
    const char* name;
    POINT point;
    UINT flags;
    At horizontal, vertical;
};

class PopupPlacement : public MenuSession, public ::testing::WithParamInterface<Placement> {};

TEST_P(PopupPlacement, CornerAtThePointOrMovedWhollyOnScreen) {
    const Placement& p = GetParam();
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    bool hidden_at_init = false;
    // The owner may still change the menu when it gets this notice, so the notice must come before
    // a surface exists. The expected lParam means position 0 and not a window menu.
    g_hooks.init_popup = [&](HWND, HMENU m, LPARAM l) {
        hidden_at_init = m == menu && l == MAKELPARAM(0, FALSE) && live_menu_surfaces() == 0;
    };
    display::Rect rect;
    screen().script([&] {
        ASSERT_TRUE(popup());
        rect = popup()->rect;
        EXPECT_EQ(popup()->params.owner, frame()->id);
        // The menu must hold the grab to learn of presses outside itself.
        EXPECT_EQ(screen().grabbed(), popup()->id);
        screen().type_key(VK_ESCAPE);
    });
    // The result is true although Escape chose nothing: without TPM_RETURNCMD it tells that the
    // menu was shown, not what was picked.
    EXPECT_TRUE(TrackPopupMenu(menu, p.flags, p.point.x, p.point.y, 0, hwnd, nullptr));
    EXPECT_TRUE(hidden_at_init);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    auto screen_size = screen().metrics().screen;
    EXPECT_GE(rect.left, 0);
    EXPECT_GE(rect.top, 0);
    EXPECT_LE(rect.right, screen_size.width);
    EXPECT_LE(rect.bottom, screen_size.height);
    auto check = [](At at, int start, int end, int point, int screen_end) {
        switch (at) {
            case At::StartsAtPoint:
                return start == point;
            case At::EndsAtPoint:
                return end == point;
            case At::CentredOnPoint:
                // Halving drops a fraction, so 1 is allowed. A menu from 540 to 661 gives 1201 / 2
                // = 600, which matches the point 600.
                return std::abs((start + end) / 2 - point) <= 1;
            case At::ScreenStart:
                return start == 0;
            case At::ScreenEnd:
                return end == screen_end;
        }
        // Reached by no listed value; it gives the lambda a result on every path.
        return false;
    };
    EXPECT_TRUE(check(p.horizontal, rect.left, rect.right, p.point.x, screen_size.width))
        << rect.left << ".." << rect.right;
    EXPECT_TRUE(check(p.vertical, rect.top, rect.bottom, p.point.y, screen_size.height))
        << rect.top << ".." << rect.bottom;
    DestroyMenu(menu);
}

constexpr UINT LT = TPM_LEFTALIGN | TPM_TOPALIGN;
// Near an edge the menu flips to the other side of the point instead of sliding: at x = 1915 there
// is too little room to the right, so it ends at the point, and a right-aligned one at x = 5
// starts there. A centred menu has no side to flip to, so at x = 3 it slides to 0. Points off the
// screen, such as (-50, -50), also end with the menu against the edge.
INSTANTIATE_TEST_SUITE_P(
    Points, PopupPlacement,
    ::testing::Values(
        Placement{"Inside", {300, 200}, LT, At::StartsAtPoint, At::StartsAtPoint},
        Placement{"Origin", {0, 0}, LT, At::StartsAtPoint, At::StartsAtPoint},
        Placement{"Centred",
                  {600, 500},
                  TPM_CENTERALIGN | TPM_VCENTERALIGN,
                  At::CentredOnPoint,
                  At::CentredOnPoint},
        Placement{"RightAndBottomAligned",
                  {600, 500},
                  TPM_RIGHTALIGN | TPM_BOTTOMALIGN,
                  At::EndsAtPoint,
                  At::EndsAtPoint},
        Placement{"NearTheRightEdge", {1915, 300}, LT, At::EndsAtPoint, At::StartsAtPoint},
        Placement{"NearTheBottomEdge", {300, 1075}, LT, At::StartsAtPoint, At::EndsAtPoint},
        Placement{"BottomRightCorner", {1919, 1079}, LT, At::EndsAtPoint, At::EndsAtPoint},
        Placement{"RightAlignedAtTheLeftEdge",
                  {5, 300},
                  TPM_RIGHTALIGN,
                  At::StartsAtPoint,
                  At::StartsAtPoint},
        Placement{"BottomAlignedAtTheTop",
                  {300, 5},
                  TPM_BOTTOMALIGN,
                  At::StartsAtPoint,
                  At::StartsAtPoint},
        Placement{
            "CentredAtTheLeftEdge", {3, 300}, TPM_CENTERALIGN, At::ScreenStart, At::StartsAtPoint},
        Placement{"OffTheScreenAboveLeft", {-50, -50}, LT, At::ScreenStart, At::ScreenStart},
        Placement{"OffTheScreenBelowRight", {2500, 1500}, LT, At::ScreenEnd, At::ScreenEnd}),
    [](const auto& info) { return std::string(info.param.name); });

struct Choice {
    const char* name;
    UINT flags;
    POINT offset;  // of the popup from the press that opens it
    // Steps after the right press that opened the popup; the first gets the press point.
    std::function<void(display::headless::HeadlessBackend&, display::Point,
                       const display::headless::SurfaceRecord*)>
        act;
    // Empty means that the owner must receive no WM_COMMAND at all.
    std::optional<UINT> chosen;
};

class PopupChoice : public MenuSession, public ::testing::WithParamInterface<Choice> {};

// The press is posted first and the step is queued behind it. Then drain() delivers the press, the
// hook opens the menu, and the step runs inside the menu's loop, where it can queue further steps
// of its own.
TEST_P(PopupChoice, ButtonsChooseAsTheyShould) {
    const Choice& k = GetParam();
    make_owner(false);
    ContextMenu context;
    context.flags = k.flags;
    context.offset = k.offset;
    context.install();
    std::vector<bool> returned_at_command;
    g_hooks.command = [&](HWND, WPARAM) {
        // Both conditions must hold when the command arrives: the call has returned and the menu's
        // surface is gone. An owner may therefore open a window from its command handler without a
        // menu still holding the grab.
        returned_at_command.push_back(context.returned && live_menu_surfaces() == 0);
    };
    display::Point at = client_point(m_owner, 200, 150);
    screen().move(at);
    screen().press(at, display::Button::Right);
    screen().script([&] {
        ASSERT_TRUE(popup());
        k.act(screen(), at, popup());
    });
    EXPECT_TRUE(drain());
    ASSERT_EQ(context.results.size(), 1u);
    // True for the rows that choose nothing as well, for these calls do not ask for the command.
    EXPECT_TRUE(context.results[0]);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_EQ(screen().grabbed(), 0u);
    auto commands = all(WM_COMMAND);
    if (k.chosen) {
        ASSERT_EQ(commands.size(), 1u);
        // The high word is 0 for a command from a menu, and lParam is 0 because no control sent
        // it.
        EXPECT_EQ(commands[0].wparam, MAKEWPARAM(*k.chosen, 0));
        EXPECT_EQ(commands[0].lparam, 0);
        EXPECT_EQ(returned_at_command, std::vector<bool>{true});
    } else {
        EXPECT_TRUE(commands.empty());
    }
}

namespace {
using display::Button;
using Screen = display::headless::HeadlessBackend;
using Surface = display::headless::SurfaceRecord;
display::Point centre_of(Screen& s, const Surface* m, const char* text) {
    return *s.text_centre(m->id, text);
}
// A later step, with the popup still open, or the test fails.
void then(Screen& s, std::function<void(const Surface*)> step) {
    // The step is copied into the queued function, since it runs after this helper has returned.
    // The record is looked up afresh at that time, so callers should use the one they are given
    // and not a pointer from an earlier step.
    s.script([&s, step] {
        auto v = s.visible_surfaces(display::SurfaceRole::PopupMenu);
        ASSERT_EQ(v.size(), 1u) << "the popup closed too early";
        step(v[0]);
    });
}
}  // namespace

constexpr UINT Right = TPM_RIGHTBUTTON;
INSTANTIATE_TEST_SUITE_P(
    Ways, PopupChoice,
    ::testing::Values(
        Choice{"LeftClick",
               0,
               {0, 0},
               [](Screen& s, display::Point at, const Surface*) {
                   // The release of the press that opened the menu comes first and must leave the
                   // menu open; then() fails the test if it does not.
                   s.release(at, Button::Right);
                   then(s, [&s](const Surface* m) { s.click(centre_of(s, m, "New")); });
               },
               ID_NEW},
        Choice{"RightClickWithRightButton",
               Right,
               {0, 0},
               [](Screen& s, display::Point at, const Surface*) {
                   s.release(at, Button::Right);
                   then(s, [&s](const Surface* m) {
                       s.click(centre_of(s, m, "Exit"), Button::Right);
                   });
               },
               ID_EXIT},
        Choice{"RightClickWithoutRightButtonDoesNothing",
               0,
               {0, 0},
               [](Screen& s, display::Point at, const Surface*) {
                   // Without TPM_RIGHTBUTTON a right click on an item is ignored. The menu stays,
                   // and so the row needs Escape to end the call.
                   s.release(at, Button::Right);
                   then(s, [&s](const Surface* m) {
                       s.click(centre_of(s, m, "Exit"), Button::Right);
                   });
                   then(s, [&s](const Surface*) { s.type_key(VK_ESCAPE); });
               },
               std::nullopt},
        Choice{"RightPressDragRelease",
               Right,
               {0, 0},
               [](Screen& s, display::Point, const Surface* m) {
                   // The opening press is still held here: dragging over the items and letting go
                   // on Exit makes one gesture of opening and choosing.
                   display::Point exit = centre_of(s, m, "Exit");
                   s.move(centre_of(s, m, "New"));
                   s.move(exit);
                   s.release(exit, Button::Right);
               },
               ID_EXIT},
        Choice{"LeftPressDragReleaseFromAGreyedItem",
               0,
               {0, 0},
               [](Screen& s, display::Point at, const Surface*) {
                   s.release(at, Button::Right);
                   then(s, [&s](const Surface* m) {
                       display::Point open = centre_of(s, m, "Open"),
                                      exit = centre_of(s, m, "Exit");
                       s.move(open);
                       // The item under the release decides, not the one under the press, so
                       // starting on a greyed item does not spoil the choice.
                       s.press(open);
                       s.move(exit);
                       s.release(exit);
                   });
               },
               ID_EXIT},
        // The popup is put so the press lies on "New": a release there must not choose it.
        Choice{
            "OpeningReleaseChoosesNothing",
            Right,
            {-36, -8},
            [](Screen& s, display::Point at, const Surface* m) {
                // Confirms the set-up: the text's rectangle is relative to the menu, so it is
                // shifted by the menu's corner before it is compared with the screen point.
                EXPECT_TRUE(
                    s.find_text(m->id, "New")->rect.offset(m->rect.left, m->rect.top).contains(at));
                s.release(at, Button::Right);
                then(s, [&s](const Surface*) { s.type_key(VK_ESCAPE); });
            },
            std::nullopt},
        Choice{"ClickOnTheGreyedItemKeepsTheMenu",
               0,
               {0, 0},
               [](Screen& s, display::Point at, const Surface*) {
                   s.release(at, Button::Right);
                   then(s, [&s](const Surface* m) { s.click(centre_of(s, m, "Open")); });
                   then(s, [&s](const Surface* m) {
                       // A click between Open and Exit lands on the separator.
                       display::Point open = centre_of(s, m, "Open");
                       int item = s.metrics().menu_item_height;
                       // From the middle of Open, half an item reaches its lower edge and a
                       // quarter more goes past it. With items 20 high that is 10 + 5 = 15 below
                       // the middle, or 5 into the separator.
                       s.click({open.x, open.y + item / 2 + item / 4});
                   });
                   then(s, [&s](const Surface*) { s.type_key(VK_ESCAPE); });
               },
               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct Outside {
    const char* name;
    display::Button button;
    bool in_client;
    // Counts apart from the first press, which opens the menu and gives a WM_RBUTTONDOWN in every
    // row.
    UINT reaches_owner;  // the message the press becomes afterwards, or 0
};

class PopupPressOutside : public MenuSession, public ::testing::WithParamInterface<Outside> {};

// Opens a menu with one press and then presses elsewhere. That second press always closes the
// menu, but only a right press in the client area is also delivered to the owner, whose hook then
// opens a new menu there.
TEST_P(PopupPressOutside, ClosesAndOnlyARightPressInTheClientGoesOn) {
    const Outside& o = GetParam();
    make_owner(false);
    ContextMenu context;
    context.install();
    display::Point first = client_point(m_owner, 100, 100);
    display::Point second = client_point(m_owner, 600, 400);
    if (!o.in_client) {
        RECT r;
        GetWindowRect(m_owner, &r);
        // Just below the top border, which puts the point in the caption, so outside the client
        // area.
        second = {r.left + 300, r.top + screen().metrics().frame_border + 4};  // the caption
    }
    screen().press(first, display::Button::Right);
    screen().script([&] { screen().release(first, display::Button::Right); });
    screen().script([&] {
        ASSERT_TRUE(popup());
        screen().move(second);
        screen().press(second, o.button);
    });
    bool reopened = o.reaches_owner == WM_RBUTTONDOWN;
    if (reopened) {
        screen().script([&] {
            // The second menu, at the new point.
            ASSERT_TRUE(popup());
            // The default flags align the menu's top left corner with the point and the offset is
            // 0, so the corner must equal the press.
            EXPECT_EQ(popup()->rect.left, second.x);
            EXPECT_EQ(popup()->rect.top, second.y);
            screen().release(second, o.button);
        });
        screen().script([&] {
            ASSERT_TRUE(popup());
            screen().type_key(VK_ESCAPE);
        });
    } else {
        // The menu has closed by now, so this release arrives on its own and must not turn into
        // anything the checks below would count.
        screen().script([&] { screen().release(second, o.button); });
    }
    EXPECT_TRUE(drain());
    EXPECT_EQ(context.opened_at.size(), reopened ? 2u : 1u);
    for (UINT m :
         {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN})
        EXPECT_EQ(count(m), (m == o.reaches_owner ? 1 : 0) + (m == WM_RBUTTONDOWN ? 1 : 0)) << m;
    EXPECT_EQ(count(WM_COMMAND), 0);
    EXPECT_EQ(live_menu_surfaces(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PopupPressOutside,
    ::testing::Values(Outside{"RightInTheClient", display::Button::Right, true, WM_RBUTTONDOWN},
                      Outside{"LeftInTheClient", display::Button::Left, true, 0},
                      Outside{"MiddleInTheClient", display::Button::Middle, true, 0},
                      Outside{"RightOnTheCaption", display::Button::Right, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyPath {
    const char* name;
    std::vector<unsigned> keys;
    // The paths that give 0 end in Escape, since the menu is otherwise still open.
    UINT returned;  // with TPM_RETURNCMD; 0 for none
};

class PopupKeys : public MenuSession, public ::testing::WithParamInterface<KeyPath> {};

TEST_P(PopupKeys, ReturnTheCommandTheKeysChose) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    screen().script([&] {
        for (unsigned key : GetParam().keys) screen().type_key(key);
    });
    BOOL r = TrackPopupMenu(menu, TPM_RETURNCMD, 400, 300, 0, hwnd, nullptr);
    // With TPM_RETURNCMD the BOOL carries a command id, hence the cast before comparing.
    EXPECT_EQ(static_cast<UINT>(r), GetParam().returned);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_TRUE(drain());
    EXPECT_EQ(count(WM_COMMAND), 0);  // the caller has it
    DestroyMenu(menu);
}

// The items run New, Open (greyed), a separator, Exit. Three Downs therefore go New, Open, Exit:
// the greyed item can be reached, while the separator is skipped. Enter on the greyed item, or
// with nothing selected, leaves the menu up. Up with nothing selected starts from the end.
INSTANTIATE_TEST_SUITE_P(
    Paths, PopupKeys,
    ::testing::Values(KeyPath{"DownEnter", {VK_DOWN, VK_RETURN}, ID_NEW},
                      KeyPath{"UpFromNothingIsTheLast", {VK_UP, VK_RETURN}, ID_EXIT},
                      KeyPath{"PastTheSeparator", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, ID_EXIT},
                      KeyPath{"GreyedChoosesNothing", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
                      KeyPath{"EndThenHome", {VK_END, VK_HOME, VK_RETURN}, ID_NEW},
                      KeyPath{"EnterOnNothing", {VK_RETURN, VK_ESCAPE}, 0},
                      KeyPath{
                          "LeftAndRightDoNothing", {VK_DOWN, VK_RIGHT, VK_LEFT, VK_RETURN}, ID_NEW},
                      KeyPath{"Escape", {VK_ESCAPE}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupMenu, ReturnCmdGivesTheClickedItemAndPostsNothing) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    screen().script([&] {
        ASSERT_TRUE(popup());
        screen().click(item_point(popup(), "Exit"));
    });
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 60, 0, hwnd, nullptr)),
              ID_EXIT);
    EXPECT_TRUE(drain());
    EXPECT_EQ(count(WM_COMMAND), 0);
    // TPM_RETURNCMD replaces WM_COMMAND but not the notices: the owner still gets its chance to
    // prepare the menu, once.
    EXPECT_EQ(count(WM_INITMENUPOPUP), 1);
    DestroyMenu(menu);
}

// Moving and looking are separate steps, because the menu has to handle the move and redraw before
// its colours can be read.
TEST_F(PopupMenu, TheItemUnderThePointerIsHighlighted) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    screen().script([&] {
        ASSERT_TRUE(popup());
        EXPECT_FALSE(popup()->cursor_hint);
        screen().move(item_point(popup(), "Exit"));
    });
    screen().script([&] {
        EXPECT_EQ(colour_of(popup(), "Exit"), c::HighlightText);
        EXPECT_EQ(colour_of(popup(), "New"), c::FaceText);
        EXPECT_EQ(colour_of(popup(), "Open"), c::GrayText);
        EXPECT_TRUE(popup()->cursor_hint);
        // A point 40 to the right of the menu: leaving takes the highlight away but does not close
        // the menu.
        screen().move({popup()->rect.right + 40, popup()->rect.top});
    });
    screen().script([&] {
        EXPECT_EQ(colour_of(popup(), "Exit"), c::FaceText);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 500, 500, 0, hwnd, nullptr));
    EXPECT_EQ(screen().pending_steps(), 0u);
    DestroyMenu(menu);
}

TEST_F(PopupMenu, NoNotifySendsTheOwnerNoNotices) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    screen().script([&] {
        // Down selects an item and Enter takes it, which would normally send WM_MENUSELECT too.
        // The zero counts below thus show that the notices were held back, not that nothing
        // happened.
        screen().type_key(VK_DOWN);
        screen().type_key(VK_RETURN);
    });
    EXPECT_EQ(static_cast<UINT>(
                  TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 50, 60, 0, hwnd, nullptr)),
              ID_NEW);
    for (UINT m : {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MENUSELECT, WM_EXITMENULOOP})
        EXPECT_EQ(count(m), 0) << m;
    DestroyMenu(menu);
}

// Repeats opening and closing so often that a menu, window or surface lost per cycle would show in
// the totals. Odd cycles close with Escape and even ones with a click outside, so both ways out
// are covered.
TEST_F(PopupMenu, ThousandsOfOpenAndDismissCyclesLeaveNothingBehind) {
    make_owner(false);
    ContextMenu context;
    context.install();
    // Counted after the owner exists and before the first menu, so the totals at the end must be
    // equal to these.
    std::size_t menus = window_system::live_menu_count(),
                windows = window_system::live_window_count();
    display::Point at = client_point(m_owner, 300, 300);
    constexpr int cycles = 10000;
    for (int i = 0; i < cycles; ++i) {
        screen().press(at, display::Button::Right);
        screen().script([&] { screen().release(at, display::Button::Right); });
        if (i % 2)
            screen().script([&] { screen().type_key(VK_ESCAPE); });
        else
            screen().script([&] { screen().click({5, 5}); });
        // Stops at the first bad cycle and names it, instead of repeating the failure thousands of
        // times.
        ASSERT_TRUE(drain()) << i;
        ASSERT_EQ(live_menu_surfaces(), 0u) << i;
    }
    EXPECT_EQ(context.opened_at.size(), static_cast<std::size_t>(cycles));
    EXPECT_EQ(window_system::live_menu_count(), menus);
    EXPECT_EQ(window_system::live_window_count(), windows);
    EXPECT_EQ(count(WM_COMMAND), 0);
}

// The quit value is the exit code that must still be in the queue afterwards; empty means that no
// WM_QUIT may be there.
struct Interruption {
    const char* name;
    std::function<void(HWND)> act;
    bool owner_survives;
    std::optional<int> quit;
};

class PopupInterrupted : public MenuSession, public ::testing::WithParamInterface<Interruption> {};

TEST_P(PopupInterrupted, EndsTheLoopCleanly) {
    const Interruption& k = GetParam();
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    // EndMenu is called from the owner's handler, which the menu's loop reaches by dispatching the
    // posted WM_USER. So the loop is ended from inside itself.
    g_hooks.user = [](HWND) { EndMenu(); };
    screen().script([&] {
        ASSERT_TRUE(popup());
        k.act(hwnd);
    });
    TrackPopupMenu(menu, 0, 100, 100, 0, hwnd, nullptr);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_EQ(screen().grabbed(), 0u);
    EXPECT_EQ(bool(IsWindow(hwnd)), k.owner_survives);
    MSG msg;
    // Filtering on WM_QUIT alone leaves other messages in the queue. The menu's loop must hand a
    // quit on to the caller, not swallow it.
    bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(quit, k.quit.has_value());
    if (quit && k.quit) {
        EXPECT_EQ(static_cast<int>(msg.wParam), *k.quit);
    }
    EXPECT_EQ(count(WM_COMMAND), 0);
    if (k.owner_survives) {
        // The owner was told that the menu loop began, so it must be told once that it ended, even
        // when the loop was cut short.
        EXPECT_EQ(count(WM_EXITMENULOOP), 1);
        screen().click(client_point(hwnd, 30, 30));
        drain();
        EXPECT_EQ(count(WM_LBUTTONDOWN), 1) << "input reaches the window again";
    }
    // The menu belongs to the caller: neither an interrupted call nor the end of the owner window
    // destroys it.
    EXPECT_TRUE(IsMenu(menu));
    DestroyMenu(menu);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PopupInterrupted,
    ::testing::Values(Interruption{"Quit", [](HWND) { PostQuitMessage(3); }, true, 3},
                      Interruption{"OwnerClosed", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); },
                                   false, std::nullopt},
                      Interruption{"EndMenu", [](HWND h) { PostMessageA(h, WM_USER, 0, 0); }, true,
                                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopupMenu, RefusedGrabOrAnOpenMenuMakesTheCallFail) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    screen().refuse_grabs(true);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 100, 100, 0, hwnd, nullptr));
    EXPECT_EQ(live_menu_surfaces(), 0u);
    // The notices must come in pairs: an owner told of the start of a menu loop is told of its end
    // even when the grab was refused.
    EXPECT_EQ(count(WM_ENTERMENULOOP), count(WM_EXITMENULOOP));
    screen().refuse_grabs(false);

    // Only one menu at a time.
    std::vector<BOOL> nested;
    DWORD nested_error = 0;
    g_hooks.init_popup = [&](HWND h, HMENU, LPARAM) {
        // This runs while the outer call is still preparing its menu, before anything shows, so
        // the menu must count as active from that early on. The single entry expected in nested
        // also shows that the refused call sent no notice of its own.
        nested.push_back(TrackPopupMenu(menu, 0, 10, 10, 0, h, nullptr));
        // Read at once, since later calls may change the last error.
        nested_error = GetLastError();
    };
    screen().script([&] { screen().type_key(VK_ESCAPE); });
    // The refused inner call must not disturb the outer one, which opens and is closed by Escape
    // as usual.
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 100, 100, 0, hwnd, nullptr));
    EXPECT_EQ(nested, std::vector<BOOL>{FALSE});
    EXPECT_EQ(nested_error, ERROR_POPUP_ALREADY_ACTIVE);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    DestroyMenu(menu);
}

namespace {

// A display lost in the middle of a menu leaves nothing behind for the next.
TEST_F(PopupMenu, ALostDisplayTakesEveryPieceOfItsStateAlong) {
    HWND hwnd = make_owner(true);
    HMENU menu = make_file_menu();
    screen().script([&] {
        ASSERT_TRUE(popup());
        display::Event lost;
        lost.kind = display::EventKind::DisplayLost;
        lost.text = "gone";
        screen().post_event(lost);
    });
    // Alt goes down before the display goes: its release never comes.
    screen().key_press(VK_MENU);
    EXPECT_TRUE(drain());
    TrackPopupMenu(menu, TPM_LEFTALIGN, 100, 100, 0, hwnd, nullptr);
    MSG msg;
    // GetMessageA returns FALSE for WM_QUIT: a lost display ends the program's outer loop too,
    // with exit code 1.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 1u);
    window_system::disconnect_display();
    auto next = std::make_unique<display::headless::HeadlessBackend>();
    // Kept before the pointer is moved away, as connect_display takes over the ownership.
    display::headless::HeadlessBackend* screen = next.get();
    window_system::connect_display(std::move(next));
    // The fixture's helpers reach the display through this member, so it must follow the new
    // backend before they are used again. The local variable hides the screen() method from here
    // on.
    m_screen = screen;
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(window_system::ui::top_levels().empty());
    EXPECT_FALSE(window_system::ui::cancel()) << "no menu or box is open";
    // Window and menu handles go with the old display, so nothing is destroyed by hand in this
    // test.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsMenu(menu));
    // On the new display a lone Alt release is only that: the press it would
    // pair with belonged to the old one.
    make_owner(true);
    screen->key_release(VK_MENU);
    EXPECT_TRUE(drain());
    // Releasing Alt alone enters the menu bar if its press was seen. A remembered press from the
    // old display would make this count 1.
    EXPECT_EQ(count(WM_ENTERMENULOOP), 0);
}

}  // namespace

namespace {

// A compositor grants a popup's grab only for the press that opened it: each
// menu is made with the serial of the newest press, never of a release.
TEST_F(PopupMenu, MenusCarryTheSerialOfThePressThatOpenedThem) {
    HWND hwnd = make_owner(true);
    std::uint32_t popup_press = 0, popup_serial = 0, down_press = 0, drop_serial = 0;
    g_hooks.right_press = [&](HWND owner, POINT p) {
        ClientToScreen(owner, &p);
        HMENU menu = make_file_menu();
        TrackPopupMenu(menu, TPM_LEFTALIGN, p.x, p.y, 0, owner, nullptr);
        DestroyMenu(menu);
    };
    // The release is queued before the menu opens, so the newest event at that time may well be
    // the release. The serial is read between the two calls to get the press's own.
    screen().press(client_point(hwnd, 30, 30), display::Button::Right);
    popup_press = screen().last_serial();
    screen().release(client_point(hwnd, 30, 30), display::Button::Right);
    screen().script([&] {
        ASSERT_TRUE(popup());
        popup_serial = popup()->params.input_serial;
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    // F10 enters the bar on its release; Down then opens File.
    screen().type_key(VK_F10);
    screen().script([&] {
        screen().key_press(VK_DOWN);
        down_press = screen().last_serial();
        screen().key_release(VK_DOWN);
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        drop_serial = drop_down()->params.input_serial;
        // The first Escape closes the File menu and the second leaves the bar.
        screen().type_key(VK_ESCAPE);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    // Rules out a match between two serials that were never set.
    EXPECT_NE(popup_press, 0u);
    EXPECT_EQ(popup_serial, popup_press);
    EXPECT_EQ(drop_serial, down_press);
}

}  // namespace

namespace {

// A compositor may put a popup elsewhere than first placed; the pointer is
// then read against where it really is.
TEST_F(PopupMenu, AMenuTheDisplayMovesIsHitWhereItShows) {
    HWND hwnd = make_owner(false);
    HMENU menu = make_file_menu();
    std::optional<UINT> chosen;
    g_hooks.command = [&](HWND, WPARAM w) { chosen = LOWORD(w); };
    screen().script([&] {
        ASSERT_TRUE(popup());
        display::Event moved;
        moved.kind = display::EventKind::Configure;
        moved.surface = popup()->id;
        // Tells the window system that the menu now lies 100 to the right and 50 down; its size
        // does not change.
        moved.rect = popup()->rect.offset(100, 50);
        screen().post_event(moved);
    });
    screen().script([&] {
        display::Point exit = item_point(popup(), "Exit");
        // The headless record stays where it was; the menu is now 100, 50 on.
        screen().move({exit.x + 100, exit.y + 50});
        // No press comes before this: letting go over an item is enough to choose it, as at the
        // end of a drag.
        screen().release({exit.x + 100, exit.y + 50});
    });
    TrackPopupMenu(menu, TPM_LEFTALIGN, 200, 200, 0, hwnd, nullptr);
    // The command is posted to the owner, so it has to be pumped before chosen is set.
    EXPECT_TRUE(drain());
    EXPECT_EQ(chosen, std::optional<UINT>(ID_EXIT));
    DestroyMenu(menu);
}

}  // namespace

namespace {

// The loop takes what is about its own menus; the same event about another
// window goes on to that window while the menu stays up.
struct DoorCase {
    const char* name;
    display::EventKind kind;
    bool about_the_menu;  // else about a second window
    bool menu_stays;
    bool other_lives;
    bool other_moved;
};

class MenuLoopDoor : public MenuSession, public ::testing::WithParamInterface<DoorCase> {};

// Sends one event, about either the menu or a second window, while the menu is open, then checks
// that the menu and that window each reacted only to what was theirs.
TEST_P(MenuLoopDoor, TakesWhatIsAboutItsMenuAndPassesOnTheRest) {
    const DoorCase& c = GetParam();
    HWND hwnd = make_owner(false);
    HWND other = CreateWindowExA(0, "MenuOwner", "Other", WS_OVERLAPPEDWINDOW, 40, 40, 200, 150,
                                 nullptr, nullptr, nullptr, nullptr);
    // Shown without activation, so the menu's owner stays the active window.
    ShowWindow(other, SW_SHOWNOACTIVATE);
    drain();
    const display::SurfaceId other_surface = surface_of(other)->id;
    RECT before;
    GetWindowRect(other, &before);
    // The same size moved by (30, 20): a window at (40, 40) must end up at (70, 60) if the event
    // reaches it.
    const display::Rect moved{before.left + 30, before.top + 20, before.right + 30,
                              before.bottom + 20};
    HMENU menu = make_file_menu();
    bool stayed = false;
    screen().script([&] {
        ASSERT_TRUE(popup());
        display::Event e;
        e.kind = c.kind;
        e.surface = c.about_the_menu ? popup()->id : other_surface;
        // When the event is about the menu, its rectangle is the menu's own place shifted. If the
        // loop passed it on by mistake, the second window would change its position or its width.
        e.rect = c.about_the_menu ? popup()->rect.offset(30, 20) : moved;
        screen().post_event(e);
    });
    // Not reached when the event ended the loop.
    screen().script([&] {
        stayed = popup() != nullptr;
        if (stayed) screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTALIGN, 200, 200, 0, hwnd, nullptr));
    EXPECT_TRUE(drain());
    EXPECT_EQ(stayed, c.menu_stays);
    // A menu the display took away is not destroyed again; the headless record of it stays.
    EXPECT_EQ(live_menu_surfaces(), c.menu_stays ? 0u : 1u);
    EXPECT_EQ(count(WM_COMMAND), 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(IsWindow(other) != FALSE, c.other_lives);
    if (c.other_lives) {
        RECT after;
        GetWindowRect(other, &after);
        EXPECT_EQ(after.left, c.other_moved ? moved.left : before.left);
        EXPECT_EQ(after.top, c.other_moved ? moved.top : before.top);
        // The event moved the window, so the width must come out as before.
        EXPECT_EQ(after.right - after.left, before.right - before.left);
    }
    DestroyMenu(menu);
}

// Each event kind comes twice, once about the menu and once about the other window. A vanished
// menu ends the loop, while a vanished second window leaves the menu up and takes just that
// window.
INSTANTIATE_TEST_SUITE_P(
    Events, MenuLoopDoor,
    ::testing::Values(
        DoorCase{"MenuGoneEndsTheLoop", display::EventKind::SurfaceGone, true, false, true, false},
        DoorCase{"OtherGoneTakesThatWindow", display::EventKind::SurfaceGone, false, true, false,
                 false},
        DoorCase{"MenuMovedMovesNoWindow", display::EventKind::Configure, true, true, true, false},
        DoorCase{"OtherMovedMovesThatWindow", display::EventKind::Configure, false, true, true,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
