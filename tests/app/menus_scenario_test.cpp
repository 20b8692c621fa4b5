/*
 * Drives the application's frame with scripted mouse and keyboard input on a headless screen and
 * checks its menu bar, context menu and message box. A test queues its steps first; run_app() then
 * shows the frame, runs the message loop while the steps play out, and returns the exit status. An
 * act and the check of its effect sit in separate steps, so that the window system can react in
 * between. Each script must finish by choosing Exit or posting WM_CLOSE, since that is what ends
 * the loop. The steps hold references to the test's locals, which therefore have to live until the
 * loop returns.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>

#include "app_fixture.h"
#include "common/command_ids.h"
#include "display/colours.h"

namespace {

using display::Button;
using display::Point;
using display::SurfaceRole;
using display::headless::SurfaceRecord;
namespace colour = display::colour;

// The same window and menus as the application's frame, with an empty map.
class BareFrame : public CFrameWnd {
  public:
    BareFrame() {
        // A null class name makes MFC use its default frame window class.
        Create(nullptr, "Quorlin Example");
        CMenu bar, file, help;
        bar.CreateMenu();
        file.CreatePopupMenu();
        help.CreatePopupMenu();
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.m_hMenu), "File");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(help.m_hMenu), "Help");
        file.AppendMenu(MF_STRING, IDM_NEW, "New");
        file.AppendMenu(MF_STRING, IDM_EXIT, "Exit");
        SetMenu(&bar);
        // A CMenu destroys its handle in its destructor. By now the window owns the bar and the
        // bar owns both popups, so without the three Detach calls the frame would be left with
        // destroyed menus.
        bar.Detach();
        file.Detach();
        help.Detach();
    }
    DECLARE_MESSAGE_MAP()
};

// With no entry for IDM_NEW or IDM_EXIT, MFC finds no handler when it updates the menu before
// showing it, and greys the item.
BEGIN_MESSAGE_MAP(BareFrame, CFrameWnd)
END_MESSAGE_MAP()

class MenuScenario : public AppSession {
  public:
    using HeadlessSession::screen;
    // Gives the last visible surface of the role, or null when there is none, so the result also
    // serves as a yes-or-no check.
    const SurfaceRecord* top(SurfaceRole role) {
        auto list = screen().visible_surfaces(role);
        return list.empty() ? nullptr : list.back();
    }
    const SurfaceRecord* drop_down() { return top(SurfaceRole::DropDownMenu); }
    const SurfaceRecord* popup() { return top(SurfaceRole::PopupMenu); }
    const SurfaceRecord* box() { return top(SurfaceRole::Dialog); }
    // A null surface or a missing text records a failure and yields a default Point, so the step
    // carries on instead of crashing. EXPECT is used because ASSERT can only stand in a function
    // that returns void.
    Point centre_of(const SurfaceRecord* s, const char* text) {
        auto p = s ? screen().text_centre(s->id, text) : std::nullopt;
        EXPECT_TRUE(p) << text;
        return p.value_or(Point{});
    }
    // "label:colour" for every item a menu shows, top to bottom.
    std::vector<std::string> items_of(const SurfaceRecord* s) {
        std::vector<std::string> out;
        // A menu that isn't there reads as an empty list, which then fails the comparison with the
        // expected items.
        if (!s) return out;
        // A copy, because the record is const and sorting must not change the order the screen
        // keeps.
        auto texts = s->texts;
        std::sort(texts.begin(), texts.end(),
                  [](const auto& a, const auto& b) { return a.rect.top < b.rect.top; });
        // Only GrayText counts as grey. An item in any other colour, a highlighted one included,
        // reads as enabled.
        for (const auto& t : texts)
            out.push_back(t.text + (t.colour == colour::GrayText ? ":grey" : ":enabled"));
        return out;
    }
    // Only queues the function; it runs later, from within the message loop.
    void step(std::function<void()> f) { screen().script(std::move(f)); }
    void click(Point p, Button b = Button::Left) { screen().click(p, b); }
    // Takes client coordinates and converts them to screen ones. The pointer is moved there first,
    // and press and release both go in during the same step.
    void right_press(int x, int y, unsigned modifiers = 0) {
        Point p = client_point(frame(), x, y);
        screen().move(p);
        screen().press(p, Button::Right, modifiers);
        screen().release(p, Button::Right, modifiers);
    }
};

// What both the File menu and the context menu show when the application handles the two commands.
const std::vector<std::string> enabled_items{"New:enabled", "Exit:enabled"};

}  // namespace

TEST_F(MenuScenario, FileNewOkFileExitEndsWithStatusZero) {
    // A failed ASSERT inside a step leaves only that lambda and the test goes on, so this count
    // proves after the loop that the box step got past its check, and did so once.
    int boxes = 0;
    step([&] { click(frame_text("File")); });
    step([&] {
        EXPECT_EQ(items_of(drop_down()), enabled_items);
        click(centre_of(drop_down(), "New"));
    });
    step([&] {
        EXPECT_FALSE(drop_down());  // the menu closed before the box came
        ASSERT_TRUE(box());
        ++boxes;
        EXPECT_EQ(box()->title, "menu demo");
        EXPECT_TRUE(screen().find_text(box()->id, "New button clicked"));
        click(centre_of(box(), "OK"));
    });
    step([&] {
        EXPECT_FALSE(box());
        // A modal box disables its owner while it is up. If the frame stayed disabled, the click
        // on File below would go nowhere.
        EXPECT_TRUE(IsWindowEnabled(frame()));
        click(frame_text("File"));
    });
    step([&] {
        EXPECT_EQ(items_of(drop_down()), enabled_items);  // enabled again on the second opening
        click(centre_of(drop_down(), "Exit"));
    });
    EXPECT_EQ(run_app(), 0);
    EXPECT_EQ(boxes, 1);
}

// The item is chosen when Return goes down, so the release of the same key reaches the box that
// has just opened. The box must ignore a release whose press it never had, and close only on a
// full press of its own.
TEST_F(MenuScenario, TheEnterThatChoseNewDoesNotDismissTheBox) {
    step([&] { screen().type_key(display::key::F10); });
    step([&] { screen().type_key(display::key::Down); });  // opens File on "New"
    step([&] {
        EXPECT_EQ(items_of(drop_down()), enabled_items);
        screen().key_press(display::key::Return);
    });
    step([&] {
        ASSERT_TRUE(box());
        screen().key_release(
            display::key::Return);  // the choosing key comes up while the box is shown
    });
    step([&] {
        EXPECT_TRUE(box());
        screen().type_key(display::key::Return);
    });
    // With the box gone, the way out is by keyboard: F10 enters the bar, Down opens File on New,
    // Down again moves to Exit and Return chooses it.
    step([&] {
        EXPECT_FALSE(box());
        screen().type_key(display::key::F10);
    });
    step([&] { screen().type_key(display::key::Down); });
    step([&] { screen().type_key(display::key::Down); });  // "Exit"
    step([&] { screen().type_key(display::key::Return); });
    EXPECT_EQ(run_app(), 0);
}

// A popup with no items still opens a surface of its own, just without any text in it.
TEST_F(MenuScenario, HelpOpensEmptyAndSendsNothing) {
    step([&] { click(frame_text("Help")); });
    step([&] {
        ASSERT_TRUE(drop_down());
        EXPECT_TRUE(drop_down()->texts.empty());
        click(centre_of(frame_surface(), "Help"));  // its own title closes it
    });
    step([&] {
        EXPECT_FALSE(drop_down());
        EXPECT_FALSE(box());
        // Posted rather than sent, so the step has returned before the frame starts to close.
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
}

TEST_F(MenuScenario, WithoutHandlersTheSameMenusShowGreyed) {
    // The application's frame against one built the same way with an empty map.
    struct Case {
        bool bare;
        std::vector<std::string> expected;
    };
    // Both frames run one after the other in this one test, each with its own script, queued
    // before its loop starts.
    for (const Case& c : {Case{false, enabled_items}, Case{true, {"New:grey", "Exit:grey"}}}) {
        std::vector<std::vector<std::string>> seen;
        // Queues one opening of File: a click, then a step that notes the items and backs out
        // again.
        auto look = [&] {
            step([&] { click(frame_text("File")); });
            step([&] {
                seen.push_back(items_of(drop_down()));
                // The first Escape closes the drop-down and leaves the bar in menu mode; the
                // second leaves the bar too, so the next click on File starts from idle.
                screen().type_key(display::key::Escape);
                screen().type_key(display::key::Escape);
            });
        };
        // Looked at twice because the state is worked out at each opening. The second list must
        // equal the first, hence the two copies of the expected list below.
        look();
        look();
        step([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
        if (c.bare) {
            // Made with new because a CFrameWnd deletes itself when its window is destroyed.
            auto* f = new BareFrame;
            // As the application's main window, its closing is what ends the loop.
            AfxGetApp()->m_pMainWnd = f;
            f->ShowWindow(SW_SHOW);
            EXPECT_EQ(run_loop(), 0);
        } else {
            EXPECT_EQ(run_app(), 0);
        }
        EXPECT_EQ(seen, (std::vector<std::vector<std::string>>(2, c.expected))) << c.bare;
    }
}

TEST_F(MenuScenario, KeysTypedFasterThanTheMenusOpenAreAllTaken) {
    // Everything is waiting before the bar's loop even starts.
    step([&] {
        // F10 enters the bar, the first Down opens File on New, the second moves to Exit and
        // Return chooses it. If one key were lost while the menu opens, Exit would not be reached.
        for (unsigned k :
             {display::key::F10, display::key::Down, display::key::Down, display::key::Return})
            screen().type_key(k);
    });
    EXPECT_EQ(run_app(), 0) << "Exit was not chosen";
}

// Shift+F10 and the context-menu key ask the window with the focus for its
// context menu, at no point (-1, -1); they leave the bar alone. The frame
// answers only the right-button press; the keyboard's request gets the
// default handling, which opens nothing.
struct ContextKeyCase {
    // Becomes the end of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there, such as letters and digits.
    const char* name;
    std::function<void(display::headless::HeadlessBackend&)> keys;
};

// What the frame is sent, seen ahead of its own procedure.
struct Sent {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
// Globals, since a window procedure is a plain function with no way to reach the fixture.
std::vector<Sent> g_frame_got;
WNDPROC g_frame_proc = nullptr;

LRESULT CALLBACK frame_spy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Noted before the frame acts on it, then passed on unchanged, so the frame behaves as it
    // would without the spy.
    g_frame_got.push_back({message, wparam, lparam});
    return CallWindowProcA(g_frame_proc, hwnd, message, wparam, lparam);
}

class ContextMenuKeys : public MenuScenario, public ::testing::WithParamInterface<ContextKeyCase> {
  protected:
    // Call it from a step, as the frame exists only while the application runs, and only once for
    // each frame: a second call would save frame_spy as the procedure to pass on to, and it would
    // call itself without end.
    static void spy_on_frame() {
        g_frame_got.clear();
        g_frame_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(frame(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&frame_spy)));
    }
    // Copies of the messages of one kind, in the order they arrived.
    static std::vector<Sent> all(UINT message) {
        std::vector<Sent> out;
        for (const Sent& s : g_frame_got)
            if (s.message == message) out.push_back(s);
        return out;
    }
    // Goes over live surfaces, not just visible ones as popup() and drop_down() do, so a menu made
    // but not shown is counted as well.
    std::size_t live_menu_surfaces() {
        std::size_t n = 0;
        for (auto* s : screen().live_surfaces())
            n += s->params.role == SurfaceRole::DropDownMenu ||
                 s->params.role == SurfaceRole::PopupMenu;
        return n;
    }
    // The colour of the File title shows whether the bar is in menu mode: HighlightText when it
    // is, FaceText when it isn't.
    display::Rgb colour_of_file() {
        return screen().find_text(frame_surface()->id, "File")->colour;
    }
};

TEST_P(ContextMenuKeys, AskTheFrameForItsContextMenuOpenNothingAndLeaveTheBarAlone) {
    // The spy goes in ahead of the keys, in the same step, so no message they cause can be missed.
    step([&] {
        spy_on_frame();
        GetParam().keys(screen());
    });
    step([&] {
        auto requests = all(WM_CONTEXTMENU);
        // Exactly one request, also when F10 repeats or Shift is let go early.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].wparam, reinterpret_cast<WPARAM>(frame()));
        EXPECT_EQ(GET_X_LPARAM(requests[0].lparam), -1);
        EXPECT_EQ(GET_Y_LPARAM(requests[0].lparam), -1);
        // Menu mode would send the frame these two messages even if it ended again before this
        // step, which the colour check alone could not show.
        EXPECT_EQ(all(WM_ENTERMENULOOP).size(), 0u);
        EXPECT_EQ(all(WM_INITMENU).size(), 0u);
        EXPECT_EQ(live_menu_surfaces(), 0u);
        EXPECT_FALSE(popup());
        EXPECT_FALSE(drop_down());
        EXPECT_EQ(colour_of_file(), colour::FaceText) << "the bar is not in menu mode";
        // Down would open File in menu mode; here it is the frame's key.
        screen().type_key(display::key::Down);
    });
    step([&] {
        EXPECT_FALSE(drop_down());
        // F10 alone still enters the bar afterwards.
        g_frame_got.clear();
        screen().type_key(VK_F10);
    });
    step([&] {
        EXPECT_EQ(colour_of_file(), colour::HighlightText);
        screen().type_key(VK_ESCAPE);
    });
    step([&] {
        // The list was emptied just before F10, so these counts are for that key alone: one entry
        // into the bar and no request for a context menu.
        EXPECT_EQ(all(WM_ENTERMENULOOP).size(), 1u);
        EXPECT_EQ(all(WM_CONTEXTMENU).size(), 0u);
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ContextMenuKeys,
    ::testing::Values(
        ContextKeyCase{"ShiftF10",
                       [](auto& screen) { screen.type_key(VK_F10, "", display::modifier::Shift); }},
        ContextKeyCase{"ShiftLetGoBeforeF10",
                       [](auto& screen) {
                           // Shift goes up while F10 is still down, so the release of F10 comes
                           // without the modifier. The request must be made all the same.
                           screen.key_press(VK_SHIFT);
                           screen.key_press(VK_F10, "", display::modifier::Shift);
                           screen.key_release(VK_SHIFT, display::modifier::Shift);
                           screen.key_release(VK_F10);
                       }},
        ContextKeyCase{"ShiftF10HeldDownAsksOnce",
                       [](auto& screen) {
                           screen.key_press(VK_F10, "", display::modifier::Shift);
                           // The last argument marks this press as the repeat of a key still held,
                           // which must not ask a second time.
                           screen.key_press(VK_F10, "", display::modifier::Shift, true);
                           screen.key_release(VK_F10, display::modifier::Shift);
                       }},
        ContextKeyCase{"TheContextMenuKey", [](auto& screen) { screen.type_key(VK_APPS); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The press must do two things: end the bar's menu mode and still reach the frame, so the user
// needn't press again.
TEST_F(MenuScenario, ARightPressInMenuModeOpensTheContextMenuWithThatSamePress) {
    step([&] { click(frame_text("File")); });
    step([&] {
        ASSERT_TRUE(drop_down());
        screen().type_key(display::key::Escape);
    });
    step([&] {
        // The drop-down is gone and the bar is still in menu mode.
        EXPECT_FALSE(drop_down());
        EXPECT_EQ(screen().find_text(frame_surface()->id, "File")->colour, colour::HighlightText);
        right_press(60, 50);
    });
    step([&] {
        ASSERT_TRUE(popup()) << "the one press opened the context menu";
        // The menu's top left corner lies exactly at the point pressed.
        EXPECT_EQ(popup()->rect.left, client_point(frame(), 60, 50).x);
        EXPECT_EQ(popup()->rect.top, client_point(frame(), 60, 50).y);
        EXPECT_EQ(screen().find_text(frame_surface()->id, "File")->colour, colour::FaceText);
        click(centre_of(popup(), "Exit"));
    });
    EXPECT_EQ(run_app(), 0);
}

TEST_F(MenuScenario, RightPressNewOkRightPressExitEndsWithStatusZero) {
    int boxes = 0;
    step([&] { right_press(50, 60); });
    step([&] {
        ASSERT_TRUE(popup());
        EXPECT_EQ(items_of(popup()), enabled_items);
        click(centre_of(popup(), "New"));
    });
    step([&] {
        EXPECT_FALSE(popup());
        ASSERT_TRUE(box());
        ++boxes;
        screen().type_key(display::key::Return);
    });
    step([&] { right_press(70, 20); });
    // The right button chooses an item in the context menu just as the left one does.
    step([&] { click(centre_of(popup(), "Exit"), Button::Right); });
    EXPECT_EQ(run_app(), 0);
    EXPECT_EQ(boxes, 1);
    // Counted once the frame is gone: neither its own menus nor those of the two presses may be
    // left over.
    EXPECT_EQ(window_system::live_menu_count(), 0u);
}

TEST_F(MenuScenario, ContextMenuCornerIsAtThePressAndStaysOnScreen) {
    // Maximised, so client points reach every screen edge.
    struct Case {
        const char* name;
        int x, y;  // from the client area's corners; negative counts from the far edge
        unsigned modifiers;
    };
    std::vector<Case> cases = {
        {"middle", 300, 200, 0},
        {"top left", 0, 0, 0},
        {"shift held", 120, 90, display::modifier::Shift},
        {"ctrl held", 121, 91, display::modifier::Control},
        {"left button held", 122, 92, display::modifier::LeftButton},
        {"right edge", -2, 100, 0},
        {"bottom edge", 100, -2, 0},
        {"bottom right corner", -1, -1, 0},
    };
    auto size = screen().metrics().screen;
    for (const Case& c : cases) {
        step([&] {
            RECT client;
            GetClientRect(frame(), &client);
            // In a client area 800 wide, -2 gives 798 and -1 gives 799, the last column.
            int x = c.x >= 0 ? c.x : client.right + c.x;
            int y = c.y >= 0 ? c.y : client.bottom + c.y;
            Point at = client_point(frame(), x, y);
            screen().move(at);
            // The button stays down until the next step has looked at the menu.
            screen().press(at, Button::Right, c.modifiers);
            // The point is copied because it is a local of the outer step, which has returned by
            // the time this one runs; the case can be a reference, as the table outlives the loop.
            // This step must run before the next case's press, since it looks at this menu and
            // then closes it.
            step([&, at] {
                const SurfaceRecord* p = popup();
                ASSERT_TRUE(p) << c.name;
                display::Rect r = p->rect;
                EXPECT_TRUE((display::Rect{0, 0, size.width, size.height}.contains(r))) << c.name;
                // On a screen 800 wide, a menu 100 wide opened at 300 ends at 400 and must start
                // at the press. Opened at 798 it would end at 898, so there the test asks only
                // that it lies wholly on the screen.
                bool fits = at.x + r.width() <= size.width && at.y + r.height() <= size.height;
                if (fits) {
                    EXPECT_EQ((Point{r.left, r.top}), at) << c.name;
                }
                EXPECT_EQ(items_of(p), enabled_items) << c.name;
                screen().release(at, Button::Right, c.modifiers);
                screen().type_key(display::key::Escape);
            });
        });
    }
    step([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(run_app(SW_SHOWMAXIMIZED), 0);
}

TEST_F(MenuScenario, OnlyAPressInTheClientAreaOpensTheContextMenu) {
    using Act = std::function<void(MenuScenario&)>;
    struct Case {
        const char* name;
        Act act;
    };
    // Each act finds its point when it runs, because the frame's rectangle isn't known while the
    // table is built.
    std::vector<Case> cases = {
        {"caption",
         [](MenuScenario& t) {
             RECT r;
             GetWindowRect(t.frame(), &r);
             auto m = t.screen().metrics();
             // The middle of the caption: with a border of 4 and a caption of 18 that is 13 below
             // the window's top.
             t.click({r.left + 200, r.top + m.frame_border + m.caption_height / 2}, Button::Right);
         }},
        {"border",
         [](MenuScenario& t) {
             RECT r;
             GetWindowRect(t.frame(), &r);
             t.click({r.left + 1, r.top + 200}, Button::Right);
         }},
        {"menu bar",
         [](MenuScenario& t) {
             Point p = t.frame_text("File");
             t.click({p.x + 150, p.y}, Button::Right);
         }},
        {"WM_RBUTTONUP",
         [](MenuScenario& t) {
             SendMessageA(t.frame(), WM_RBUTTONUP, MK_RBUTTON, MAKELPARAM(40, 40));
         }},
        {"WM_RBUTTONDBLCLK",
         [](MenuScenario& t) {
             SendMessageA(t.frame(), WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(40, 40));
         }},
        {"WM_CONTEXTMENU",
         [](MenuScenario& t) {
             // WM_CONTEXTMENU carries screen coordinates, unlike the button messages above with
             // their client ones, so the point is converted first.
             POINT p = {40, 40};
             ClientToScreen(t.frame(), &p);
             SendMessageA(t.frame(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(t.frame()),
                          MAKELPARAM(p.x, p.y));
         }},
    };
    for (const Case& c : cases) {
        step([&] { c.act(*this); });
        step([&] {
            EXPECT_FALSE(popup()) << c.name;
            // A menu that opened against expectation is closed, so that one failing case doesn't
            // spoil those after it.
            if (popup()) screen().type_key(display::key::Escape);
        });
    }
    step([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(run_app(), 0);
}

TEST_F(MenuScenario, ContextMenuChoicesActLikeTheMenuBarsAndDismissalsDoNothing) {
    struct Case {
        const char* name;
        std::function<void(MenuScenario&)> act;
        // Whether the act should bring up the message box, as choosing New does.
        bool box;
    };
    std::vector<Case> cases = {
        {"New, left button",
         [](MenuScenario& t) { t.click(t.centre_of(t.popup(), "New"), Button::Left); }, true},
        {"New, right button",
         [](MenuScenario& t) { t.click(t.centre_of(t.popup(), "New"), Button::Right); }, true},
        {"New, keyboard",
         [](MenuScenario& t) {
             // Nothing is highlighted when the context menu opens, so one Down lands on New.
             t.screen().type_key(display::key::Down);
             t.screen().type_key(display::key::Return);
         },
         true},
        {"Escape", [](MenuScenario& t) { t.screen().type_key(display::key::Escape); }, false},
        {"left press outside", [](MenuScenario& t) { t.click(client_point(t.frame(), 5, 400)); },
         false},
    };
    for (const Case& c : cases) {
        step([&] { right_press(200, 100); });
        step([&] {
            ASSERT_TRUE(popup()) << c.name;
            c.act(*this);
        });
        step([&] {
            EXPECT_FALSE(popup()) << c.name;
            EXPECT_EQ(box() != nullptr, c.box) << c.name;
            EXPECT_TRUE(IsWindowVisible(frame())) << c.name;
            // Escape closes a box that has only an OK button. Left open, it would keep the frame
            // disabled for the next case.
            if (box()) screen().type_key(display::key::Escape);
        });
        step([&] { EXPECT_FALSE(box()) << c.name; });
    }
    step([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(run_app(), 0);
}

TEST_F(MenuScenario, TenThousandPressesLeaveHandlesAndHeapWhereTheyStarted) {
    constexpr int cycles = 10000;
    // The first presses may allocate things that are then kept, so the baseline is taken only
    // after them.
    constexpr int warm_up = 100;
    int done = 0;
    std::size_t menus_before = 0, windows_before = 0;
    std::size_t heap_before = 0, heap_after = 0;
    // Queues itself again at the end of each round, so the script never holds more than a round's
    // steps. The function refers to itself by reference and must outlive the loop.
    std::function<void()> cycle = [&] {
        if (done == warm_up) {
            // The screen's own history would count as heap growth, so it is dropped before both
            // measurements.
            screen().forget_history();
            menus_before = window_system::live_menu_count();
            windows_before = window_system::live_window_count();
            // Bytes in use according to glibc's allocator. The limit below of 32 KB over 10,000
            // presses allows about 3 bytes a press, so even a 16-byte leak each time, 160,000
            // bytes in all, would fail. AddressSanitizer brings its own allocator, so the
            // comparison is left out there.
            heap_before = mallinfo2().uordblks;
        }
        if (done == warm_up + cycles) {
            screen().forget_history();
            heap_after = mallinfo2().uordblks;
            EXPECT_EQ(window_system::live_menu_count(), menus_before);
            EXPECT_EQ(window_system::live_window_count(), windows_before);
            PostMessageA(frame(), WM_CLOSE, 0, 0);
            return;
        }
        ++done;
        // The point wanders between x 100 and 149: round 1 presses at 101, round 50 at 100 again.
        right_press(100 + done % 50, 100);
        step([&] {
            // Not an ASSERT: that would return before the next round is queued, and with no
            // WM_CLOSE ever posted the loop would not end.
            if (!popup()) ADD_FAILURE() << "no popup at cycle " << done;
            screen().type_key(display::key::Escape);
            step(cycle);
        });
    };
    step(cycle);
    EXPECT_EQ(run_app(), 0);
    EXPECT_EQ(done, warm_up + cycles);
#if !defined(__SANITIZE_ADDRESS__)
    // A leak of even one small block a press would show as hundreds of kilobytes.
    EXPECT_LT(static_cast<long>(heap_after) - static_cast<long>(heap_before), 32 * 1024);
#endif
}

TEST_F(MenuScenario, AFullMenuTableMeansNoContextMenuAndNothingWorse) {
    std::vector<HMENU> hoard;
    // CreatePopupMenu returns null once no more menus can be made. That ends the loop, and the
    // press that follows finds nothing left for a context menu.
    step([&] {
        while (HMENU m = CreatePopupMenu()) hoard.push_back(m);
        right_press(80, 80);
    });
    step([&] {
        EXPECT_FALSE(popup());
        EXPECT_TRUE(IsWindowVisible(frame()));
        // The handles are given back before the second press, which must then work as usual.
        for (HMENU m : hoard) DestroyMenu(m);
        right_press(300, 80);
    });
    step([&] {
        ASSERT_TRUE(popup());
        click(centre_of(popup(), "Exit"));
    });
    EXPECT_EQ(run_app(), 0);
    EXPECT_FALSE(hoard.empty());
}
