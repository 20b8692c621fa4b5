/*
 * Drives MessageBoxA on a headless display and checks the box itself, its owner and the display's
 * surfaces. The call blocks until the box ends, so a test first queues steps with the backend's
 * script(), then calls MessageBoxA, whose own loop runs them while the box is up. Steps write what
 * they see into locals captured by reference, and the checks after the call read those locals. The
 * owner's messages collect in the shared g_log, which make_owner resets, so a test makes its owner
 * first and then takes a mark in the log. Tables that loop over rows in one test end a row with
 * close_owner, which also uses up the quit the owner posts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "display/colours.h"
#include "display/keys.h"
#include "headless_session.h"
#include "test_window.h"

using display::Point;
using display::SurfaceRole;
using display::headless::HeadlessBackend;
using display::headless::SurfaceRecord;

namespace {

// Boxes opened by the owner itself, from a posted WM_USER, as a command handler would.
std::vector<int> g_owner_box_results;

// WM_USER returns before logging_proc, so it is logged by hand here. The result is stored when the
// nested box has ended, not when it opens, so g_owner_box_results stays empty while that box is
// up.
LRESULT CALLBACK box_owner_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) {
        g_log.messages.push_back(m);
        g_log.wparams.push_back(w);
        g_owner_box_results.push_back(MessageBoxA(hwnd, "from the owner", "Owner's box", MB_OK));
        return 0;
    }
    return logging_proc(hwnd, m, w, l);
}

// Registers the class on the first call and hands back its name on every call. The flag lasts as
// long as the process, so later tests rely on the registration still being there; registering the
// same name twice would fail.
const char* owner_class() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = box_owner_proc;
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = "BoxOwner";
        RegisterClassA(&wc);
        registered = true;
    }
    return "BoxOwner";
}

// Counts raw key and mouse messages, both ranges inclusive, and also what user actions turn into:
// a system command, a close or a context menu. Paint, focus and activation messages are not input,
// so an owner may get those under a box without failing a test.
bool is_input(UINT m) {
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) || m == WM_SYSCOMMAND ||
           m == WM_CLOSE || m == WM_CONTEXTMENU;
}

class MessageBoxes : public HeadlessSession {
  public:
    using HeadlessSession::screen;
    // Takes edges, not a size: the default gives a window 1000 wide (1400 - 400) and 700 high (900
    // - 200). The logs are cleared before creation, so they begin with the owner's own creation
    // messages; the drain lets the messages from showing it arrive before the test starts
    // counting.
    HWND make_owner(RECT r = {400, 200, 1400, 900}) {
        g_log = {};
        g_owner_box_results.clear();
        HWND hwnd =
            CreateWindowExA(0, owner_class(), "Owner", WS_OVERLAPPEDWINDOW, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        drain();
        return hwnd;
    }
    // The topmost visible box on the screen.
    const SurfaceRecord* dialog() {
        auto boxes = screen().visible_surfaces(SurfaceRole::Dialog);
        // The list runs from bottom to top, so the last entry is the one in front. Null means that
        // no box is showing, which several steps use as their test for a box that has closed.
        return boxes.empty() ? nullptr : boxes.back();
    }
    // Call this from a step while a box with an OK button is showing: neither the box nor the text
    // lookup is checked before use.
    Point ok_centre() { return *screen().text_centre(dialog()->id, "OK"); }
    // Works out a screen point from the metrics, for a box or for an owner. With a border of 4 and
    // a caption of 20, say, a surface with right 500 and top 100 gives x = 500 - 4 - 4 = 492 and y
    // = 100 + 4 + 10 = 114.
    Point close_box_of(const SurfaceRecord* s) {
        auto m = screen().metrics();
        return {s->rect.right - m.frame_border - 4,
                s->rect.top + m.frame_border + m.caption_height / 2};
    }
    // Queues the functions in order. Steps run later, inside a message loop, so whatever they
    // capture by reference must live until that loop has run; tests compare pending_steps() with 0
    // to show that none was left over.
    void steps(std::vector<std::function<void()>> list) {
        for (auto& s : list) screen().script(std::move(s));
    }
    // Everything the owner's procedure got since `from`.
    std::vector<UINT> owner_messages_since(std::size_t from) {
        // The mark is clamped to the log's length, so a mark of 12 in a log of 5 gives an empty
        // list instead of an iterator past the end.
        return {g_log.messages.begin() +
                    static_cast<std::ptrdiff_t>(std::min(from, g_log.messages.size())),
                g_log.messages.end()};
    }
    // Ends a table row: the test class posts its quit when the owner goes; take it here.
    void close_owner(HWND owner) {
        DestroyWindow(owner);
        // A quit left in the queue would end the next row's box before its steps had run.
        EXPECT_EQ(run_loop(), 0);
    }
    // Compares the window state (enabled, active, focus) with the display's own idea of focus,
    // since the two are kept apart and could disagree.
    void expect_owner_back(HWND owner) {
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(GetActiveWindow(), owner);
        EXPECT_EQ(GetFocus(), owner);
        EXPECT_EQ(screen().focused(), surface_of(owner)->id);
        EXPECT_TRUE(screen().visible_surfaces(SurfaceRole::Dialog).empty());
        // Live surfaces include hidden ones, so this catches a box that was hidden but never
        // destroyed, which the visible list above would miss.
        for (const SurfaceRecord* s : screen().live_surfaces())
            EXPECT_NE(s->params.role, SurfaceRole::Dialog);
    }
};

// The title and lines are what must be drawn for the given caption and text. Title is separate
// from caption because a null caption still gets a title. The name becomes the suffix of the
// generated test's name.
struct ContentCase {
    const char* name;
    const char* text;
    const char* caption;
    std::string title;
    std::vector<std::string> lines;
};

class MessageBoxContent : public MessageBoxes, public ::testing::WithParamInterface<ContentCase> {};

// One step records everything about the open box and then dismisses it; the checks follow once the
// call has returned. That way a failed comparison cannot leave the box waiting.
TEST_P(MessageBoxContent, IsADialogOwnedByTheWindowShowingTitleLinesAndOneOkButton) {
    const ContentCase& c = GetParam();
    HWND owner = make_owner();
    SurfaceRecord seen;
    HWND box = nullptr;
    bool owner_disabled = false, box_has_focus = false;
    char class_name[32] = {};
    steps({[&] {
        ASSERT_EQ(screen().visible_surfaces(SurfaceRole::Dialog).size(), 1u);
        // Copies the whole record, because the texts and the rectangle are read after the box and
        // its surface have gone.
        seen = *dialog();
        box = GetActiveWindow();
        owner_disabled = !IsWindowEnabled(owner);
        box_has_focus = GetFocus() == box && screen().focused() == seen.id;
        GetClassNameA(box, class_name, sizeof class_name);
        screen().type_key(display::key::Escape);
    }});
    // With OK as the sole button, Escape also answers IDOK. With MB_OKCANCEL the same key gives
    // IDCANCEL, as a later test shows.
    EXPECT_EQ(MessageBoxA(owner, c.text, c.caption, MB_OK), IDOK);

    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.params.owner, surface_of(owner)->id);
    EXPECT_NE(box, owner);
    EXPECT_FALSE(IsWindow(box));
    // "#32770" is the class name Windows gives its dialog windows, and programs look for message
    // boxes by it.
    EXPECT_STREQ(class_name, "#32770");
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(box_has_focus);
    // Nothing but the caption, its close glyph, the lines and one OK.
    std::multiset<std::string> expected{c.title, "X", "OK"};
    expected.insert(c.lines.begin(), c.lines.end());
    std::multiset<std::string> drawn;
    for (const auto& t : seen.texts) drawn.insert(t.text);
    EXPECT_EQ(drawn, expected);
    // Starting at -1 lets the first line sit at any row from 0 down. After that a line may touch
    // the one above it but not overlap it, which also proves that the lines appear in reading
    // order.
    int previous_bottom = -1;
    for (const std::string& line : c.lines) {
        auto t = std::find_if(seen.texts.begin(), seen.texts.end(),
                              [&](const auto& d) { return d.text == line; });
        ASSERT_NE(t, seen.texts.end()) << line;
        EXPECT_EQ(t->colour, display::colour::FaceText);
        EXPECT_GE(t->rect.top, previous_bottom) << line;
        previous_bottom = t->rect.bottom;
    }
    auto ok = std::find_if(seen.texts.begin(), seen.texts.end(),
                           [](const auto& d) { return d.text == "OK"; });
    EXPECT_GT(ok->rect.top, previous_bottom);
    // Text rectangles are relative to the box's own corner, so the limit is the box's height and
    // not its bottom edge on the screen.
    EXPECT_LE(ok->rect.bottom, seen.rect.height());
    expect_owner_back(owner);
}

// ThreeLines mixes a bare "\n" with "\r\n": both must count as one break, with no stray "\r" left
// in the drawn text. NoCaption passes a null pointer, for which the title must read "Error".
INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxContent,
    ::testing::Values(
        ContentCase{
            "OneLine", "New button clicked", "menu demo", "menu demo", {"New button clicked"}},
        ContentCase{"ThreeLines",
                    "first line\nsecond, longer line\r\nthird",
                    "Lines",
                    "Lines",
                    {"first line", "second, longer line", "third"}},
        ContentCase{"NoCaption", "no caption given", nullptr, "Error", {"no caption given"}}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

// Where the box must lie on one axis: centred over its owner, or pushed against the screen's 0
// edge or its far edge when centring would put part of it outside.
enum class Align { Centred, Low, High };

// The owner rectangle is ignored when owned is false; the box is then measured against the whole
// screen. The two axes are judged separately, as an owner may be off the screen on one of them
// alone.
struct PlacementCase {
    const char* name;
    bool owned;
    RECT owner;
    Align x, y;
};

class MessageBoxPlacement : public MessageBoxes,
                            public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(MessageBoxPlacement, IsCentredOverItsOwnerAndWhollyOnTheScreen) {
    const PlacementCase& c = GetParam();
    HWND owner = c.owned ? make_owner(c.owner) : nullptr;
    display::Rect box;
    steps({[&] {
        // The rectangle has to be read here, while the box is up, as dialog() finds nothing once
        // Return has closed it.
        box = dialog()->rect;
        screen().type_key(display::key::Return);
    }});
    EXPECT_EQ(MessageBoxA(owner, "Where am I?", "Placement", MB_OK), IDOK);

    auto size = screen().metrics().screen;
    RECT over = c.owned ? c.owner : RECT{0, 0, size.width, size.height};
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.right, size.width);
    EXPECT_LE(box.bottom, size.height);
    auto check = [](Align a, int low, int high, int over_low, int over_high, int screen_high) {
        switch (a) {
            case Align::Centred:
                // Compares sums of edges instead of centres, which avoids rounding: a sum off by 2
                // is a centre off by 1. For the middle row the owner's sum is 400 + 1400 = 1800,
                // so a box from 750 to 1050 matches exactly.
                EXPECT_LE(std::abs((low + high) - (over_low + over_high)), 2);
                break;
            case Align::Low:
                EXPECT_EQ(low, 0);
                break;
            case Align::High:
                EXPECT_EQ(high, screen_high);
                break;
        }
    };
    check(c.x, box.left, box.right, over.left, over.right, size.width);
    check(c.y, box.top, box.bottom, over.top, over.bottom, size.height);
}

// The off-screen owners have centres outside the screen on one axis: off_left is centred at x =
// (-500 + 100) / 2 = -200, so the box must stop at 0. The owner of small_in_corner is on the
// screen but centred at (30, 20), so a box larger than 60 by 40 would start at negative
// coordinates and is moved to 0 on both axes.
INSTANTIATE_TEST_SUITE_P(
    Owners, MessageBoxPlacement,
    ::testing::Values(
        PlacementCase{"middle", true, {400, 200, 1400, 900}, Align::Centred, Align::Centred},
        PlacementCase{"off_left", true, {-500, 300, 100, 800}, Align::Low, Align::Centred},
        PlacementCase{"off_right", true, {1800, 300, 2600, 800}, Align::High, Align::Centred},
        PlacementCase{"off_top", true, {700, -600, 1300, 60}, Align::Centred, Align::Low},
        PlacementCase{"off_bottom", true, {700, 1000, 1300, 1600}, Align::Centred, Align::High},
        PlacementCase{"small_in_corner", true, {0, 0, 60, 40}, Align::Low, Align::Low},
        PlacementCase{"unowned", false, {}, Align::Centred, Align::Centred}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnerInput {
    const char* name;
    std::function<void(HeadlessBackend&, HWND owner, display::SurfaceId owner_surface)> act;
};

// The first step raises the owner over the box and aims input at it; the second looks at the
// outcome. They are separate because the input is queued as events, which the box's loop has to
// handle before there is anything to see.
TEST_F(MessageBoxes, OwnerTakesNoInputWhileTheBoxIsUpAndTheBoxComesForward) {
    std::vector<OwnerInput> inputs = {
        {"click in the client area",
         [](HeadlessBackend& s, HWND o, display::SurfaceId) { s.click(client_point(o, 50, 50)); }},
        {"click on its close box",
         [this](HeadlessBackend& s, HWND o, display::SurfaceId) {
             s.click(close_box_of(surface_of(o)));
         }},
        {"close request",
         [](HeadlessBackend& s, HWND, display::SurfaceId id) { s.close_request(id); }},
        {"keys after the desktop focuses it",
         [](HeadlessBackend& s, HWND, display::SurfaceId id) {
             // Moves the display's focus and also posts the FocusIn event, so both sides believe
             // the owner has the keyboard. The keys that follow include a lone Alt press and
             // release, which would normally turn into a system command for the owner's menu.
             s.set_focus(id);
             display::Event focus;
             focus.kind = display::EventKind::FocusIn;
             focus.surface = id;
             s.post_event(focus);
             s.type_key('A', "a");
             s.key_press(display::key::Menu, {}, display::modifier::Alt);
             s.key_release(display::key::Menu);
         }},
    };
    for (const OwnerInput& input : inputs) {
        HWND owner = make_owner();
        display::SurfaceId owner_surface = surface_of(owner)->id;
        std::size_t mark = 0;
        HWND box = nullptr;
        bool box_on_top = false, box_active = false, owner_alive = false;
        steps({[&] {
                   // Marking inside the step leaves out whatever the owner was sent while the box
                   // was opening.
                   mark = g_log.messages.size();
                   box = GetActiveWindow();
                   screen().raise(owner_surface);  // as a desktop would on a click
                   input.act(screen(), owner, owner_surface);
               },
               [&] {
                   // Asks for surfaces of all roles, so the box must have come back above the
                   // owner that the first step raised.
                   box_on_top =
                       screen().visible_surfaces().back()->params.role == SurfaceRole::Dialog;
                   box_active = GetActiveWindow() == box && IsWindow(box);
                   owner_alive = IsWindow(owner) && IsWindowVisible(owner);
                   // Ending the box by clicking OK also shows that it still takes input after the
                   // attempt on its owner.
                   screen().click(ok_centre());
               }});
        EXPECT_EQ(MessageBoxA(owner, "Modal", "Box", MB_OK), IDOK) << input.name;
        for (UINT m : owner_messages_since(mark))
            EXPECT_FALSE(is_input(m)) << input.name << " got " << m;
        EXPECT_TRUE(box_on_top) << input.name;
        EXPECT_TRUE(box_active) << input.name;
        EXPECT_TRUE(owner_alive) << input.name;
        // Had the input closed the box early, the second step would still be waiting here.
        EXPECT_EQ(screen().pending_steps(), 0u) << input.name;
        expect_owner_back(owner);
        close_owner(owner);
    }
    EXPECT_TRUE(window_system::display_lost_reason().empty());
}

// A disabled owner loses input but not its other messages: the box's loop has to dispatch for all
// windows, not just for its own.
TEST_F(MessageBoxes, OwnerStillPaintsAndGetsPostedMessagesWhileTheBoxIsUp) {
    HWND owner = make_owner();
    int paints_before = 0;
    int paints_during = 0, posted_during = 0;
    steps({[&] {
               // The owner may already have painted when it was first shown, so the count is taken
               // as a difference.
               paints_before = g_log.count(WM_PAINT);
               InvalidateRect(owner, nullptr, TRUE);
               // WM_USER itself would make this owner open another box, hence the + 1.
               PostMessageA(owner, WM_USER + 1, 0, 0);
           },
           [&] {
               paints_during = g_log.count(WM_PAINT) - paints_before;
               posted_during = g_log.count(WM_USER + 1);
               screen().type_key(display::key::Return);
           }});
    EXPECT_EQ(MessageBoxA(owner, "Paint", "Box", MB_OK), IDOK);
    EXPECT_EQ(paints_during, 1);
    EXPECT_EQ(posted_during, 1);
}

// Each function becomes a step of its own, so a key's press and its release reach the box at
// different times.
struct Dismissal {
    const char* name;
    std::vector<std::function<void(MessageBoxes&, HeadlessBackend&)>> steps;
};

// Opens two boxes in a row for each way of closing. If the first step of a way already ends the
// box, its release step stays queued and runs in the second box's loop, where it must do nothing.
TEST_F(MessageBoxes, EachWayEndsTheBoxExactlyOnce) {
    using Step = std::function<void(MessageBoxes&, HeadlessBackend&)>;
    // These helpers build steps that run after the helper has returned, so they capture their
    // arguments by value.
    auto key_down = [](unsigned key, const char* text = "") -> Step {
        return [=](MessageBoxes&, HeadlessBackend& s) { s.key_press(key, text); };
    };
    auto key_up = [](unsigned key) -> Step {
        return [=](MessageBoxes&, HeadlessBackend& s) { s.key_release(key); };
    };
    auto post = [](UINT m, WPARAM w) -> Step {
        // The active window is looked up when the step runs, at which point it is the box; it does
        // not exist yet while this table is built.
        return [=](MessageBoxes&, HeadlessBackend&) { PostMessageA(GetActiveWindow(), m, w, 0); };
    };
    std::vector<Dismissal> ways = {
        {"Enter", {key_down(display::key::Return, "\r"), key_up(display::key::Return)}},
        {"Space", {key_down(display::key::Space, " "), key_up(display::key::Space)}},
        {"Escape", {key_down(display::key::Escape, "\x1b"), key_up(display::key::Escape)}},
        {"click on OK",
         {[](MessageBoxes& t, HeadlessBackend& s) {
              s.move(t.ok_centre());
              s.press(t.ok_centre());
          },
          [](MessageBoxes& t, HeadlessBackend& s) { s.release(t.ok_centre()); }}},
        {"close request",
         {[](MessageBoxes& t, HeadlessBackend& s) { s.close_request(t.dialog()->id); }}},
        {"its close box",
         {[](MessageBoxes& t, HeadlessBackend& s) { s.click(t.close_box_of(t.dialog())); }}},
        {"Alt+F4", {[](MessageBoxes&, HeadlessBackend& s) {
             s.key_press(display::key::Menu, {}, display::modifier::Alt);
             s.type_key(display::key::F4, {}, display::modifier::Alt);
             s.key_release(display::key::Menu);
         }}},
        {"WM_CLOSE", {post(WM_CLOSE, 0)}},
        {"SC_CLOSE", {post(WM_SYSCOMMAND, SC_CLOSE)}},
    };
    for (const Dismissal& way : ways) {
        HWND owner = make_owner();
        HWND first = nullptr, second = nullptr;
        bool first_gone_when_second_up = false;
        std::vector<UINT> owner_got;
        for (std::size_t i = 0; i < way.steps.size(); ++i) {
            // The index is captured by value because the loop has moved on by the time the step
            // runs. The handle of the first box is taken before the step acts, as the act may
            // destroy it.
            screen().script([&, i] {
                if (i == 0) first = GetActiveWindow();
                way.steps[i](*this, screen());
            });
        }
        // A second box straight after must not be ended by anything left of the first.
        steps({[&] {
                   second = GetActiveWindow();
                   first_gone_when_second_up = !IsWindow(first);
               },
               [&] { screen().type_key(display::key::Escape); }});
        EXPECT_EQ(MessageBoxA(owner, "Dismiss me", "Box", MB_OK), IDOK) << way.name;
        EXPECT_FALSE(IsWindow(first)) << way.name;
        expect_owner_back(owner);
        // This mark is set between the two boxes, so a release left over from the first box that
        // reached the owner would show up in owner_got.
        std::size_t mark = g_log.messages.size();
        EXPECT_EQ(MessageBoxA(owner, "And me", "Box", MB_OK), IDOK) << way.name;
        owner_got = owner_messages_since(mark);
        EXPECT_TRUE(second && second != first && first_gone_when_second_up) << way.name;
        EXPECT_EQ(screen().pending_steps(), 0u) << way.name;
        for (UINT m : owner_got) EXPECT_FALSE(is_input(m)) << way.name << " got " << m;
        EXPECT_TRUE(window_system::display_lost_reason().empty()) << way.name;
        close_owner(owner);
    }
}

// A user who picks a command by key still holds that key when the box appears. Its repeats and its
// release belong to the earlier press, so neither may push OK.
TEST_F(MessageBoxes, KeyThatWentDownBeforeTheBoxNeitherRepeatsNorReleasesIntoIt) {
    for (unsigned key : {display::key::Return, display::key::Space, display::key::Escape}) {
        HWND owner = make_owner();
        screen().key_press(key);  // the key that chose the command, still held
        drain();
        // Makes sure that the owner took the press before the box opens; otherwise the box itself
        // would receive it as a fresh key.
        ASSERT_EQ(g_log.count(WM_KEYDOWN), 1) << key;
        bool up_after_repeat = false, up_after_release = false;
        // The final true marks the press as an auto-repeat of a key already down.
        steps({[&] { screen().key_press(key, {}, 0, true); },
               [&] {
                   up_after_repeat = dialog() != nullptr;
                   screen().key_release(key);
               },
               [&] {
                   up_after_release = dialog() != nullptr;
                   screen().click(ok_centre());
               }});
        EXPECT_EQ(MessageBoxA(owner, "Chosen by a key", "Box", MB_OK), IDOK) << key;
        EXPECT_TRUE(up_after_repeat) << key;
        EXPECT_TRUE(up_after_release) << key;
        EXPECT_EQ(screen().pending_steps(), 0u) << key;
        close_owner(owner);
    }
}

// The points are functions because the box's position is unknown until it is up; they are called
// from inside the steps.
struct PressCase {
    const char* name;
    std::function<Point(MessageBoxes&, HWND owner)> press_at, release_at;
    bool dismisses;
};

// The button must see both halves of the click. Press and release are separate steps, so the
// pointer can leave OK or arrive on it in between.
TEST_F(MessageBoxes, OkActsOnlyWhenPressedAndReleasedOnIt) {
    auto ok = [](MessageBoxes& t, HWND) { return t.ok_centre(); };
    auto box_text = [](MessageBoxes& t, HWND) {
        // "Press" is the message text of the box opened below; its caption is "Box", so the lookup
        // cannot hit the title.
        return *t.screen().text_centre(t.dialog()->id, "Press");
    };
    auto on_owner = [](MessageBoxes&, HWND owner) { return client_point(owner, 5, 5); };
    std::vector<PressCase> cases = {
        {"on OK, released on OK", ok, ok, true},
        {"on OK, released on the text", ok, box_text, false},
        {"on OK, released over the owner", ok, on_owner, false},
        {"on the text, released on OK", box_text, ok, false},
    };
    for (const PressCase& c : cases) {
        HWND owner = make_owner();
        bool still_up = false;
        steps({[&] {
                   Point p = c.press_at(*this, owner);
                   screen().move(p);
                   screen().press(p);
               },
               [&] {
                   Point p = c.release_at(*this, owner);
                   screen().move(p);
                   screen().release(p);
               }});
        // Rows that leave the box up need a third step to note that and to end it. For the
        // dismissing row such a step would never run and would fail the pending_steps check.
        if (!c.dismisses) {
            steps({[&] {
                still_up = dialog() != nullptr;
                screen().type_key(display::key::Escape);
            }});
        }
        std::size_t mark = g_log.messages.size();
        EXPECT_EQ(MessageBoxA(owner, "Press", "Box", MB_OK), IDOK) << c.name;
        EXPECT_EQ(screen().pending_steps(), 0u) << c.name;
        if (!c.dismisses) {
            EXPECT_TRUE(still_up) << c.name;
        }
        for (UINT m : owner_messages_since(mark))
            EXPECT_FALSE(is_input(m)) << c.name << " got " << m;
        // Holds for a release outside the button too: capture kept after the box has ended would
        // steal the owner's mouse input.
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        close_owner(owner);
    }
}

TEST_F(MessageBoxes, OkCancelAnswersWithTheChosenButton) {
    struct Case {
        const char* name;
        std::function<void(MessageBoxes&)> act;
        int result;
    };
    // OK is the default button, so Enter gives IDOK. Tab moves on to Cancel and Space then presses
    // it, so the Space must be handled after the focus has moved. A close request counts as
    // Cancel.
    std::vector<Case> cases = {
        {"Enter", [](MessageBoxes& t) { t.screen().type_key(display::key::Return); }, IDOK},
        {"Escape", [](MessageBoxes& t) { t.screen().type_key(display::key::Escape); }, IDCANCEL},
        {"Tab then Space",
         [](MessageBoxes& t) {
             t.screen().type_key(display::key::Tab);
             t.screen().type_key(display::key::Space);
         },
         IDCANCEL},
        {"click on Cancel",
         [](MessageBoxes& t) {
             auto boxes = t.screen().visible_surfaces(SurfaceRole::Dialog);
             t.screen().click(*t.screen().text_centre(boxes.back()->id, "Cancel"));
         },
         IDCANCEL},
        {"close request",
         [](MessageBoxes& t) {
             t.screen().close_request(t.screen().visible_surfaces(SurfaceRole::Dialog).back()->id);
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        HWND owner = make_owner();
        steps({[&] { c.act(*this); }});
        EXPECT_EQ(MessageBoxA(owner, "Sure?", "Question", MB_OKCANCEL), c.result) << c.name;
        EXPECT_EQ(screen().pending_steps(), 0u) << c.name;
        close_owner(owner);
    }
}

// A failure returns 0, which no button gives. It must also leave the owner as it was, since a
// caller has no box through which to enable it again.
TEST_F(MessageBoxes, BadOwnerOrNoSurfaceFailsCleanly) {
    HWND gone = make_owner();
    DestroyWindow(gone);
    // Tries a handle that was once valid and one that was never given out. The error is cleared
    // for each, so the second cannot pass on the first one's value.
    for (HWND bad : {gone, reinterpret_cast<HWND>(0x7777)}) {
        SetLastError(0);
        EXPECT_EQ(MessageBoxA(bad, "text", "caption", MB_OK), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    HWND owner = make_owner();
    screen().refuse_surfaces(true);
    EXPECT_EQ(MessageBoxA(owner, "text", "caption", MB_OK), 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    // The one window left is the owner: the box's window must be removed when its surface is
    // refused.
    EXPECT_EQ(window_system::live_window_count(), 1u);
}

// The box's loop is the first to meet the quit. It ends the box with IDOK, though nobody pressed
// it, and must put the quit back with its code so that run_loop() returns 7.
TEST_F(MessageBoxes, QuitDuringTheBoxEndsItAndStillReachesTheOuterLoop) {
    HWND owner = make_owner();
    steps({[] { PostQuitMessage(7); }});
    EXPECT_EQ(MessageBoxA(owner, "Quit", "Box", MB_OK), IDOK);
    expect_owner_back(owner);
    EXPECT_EQ(run_loop(), 7);
}

TEST_F(MessageBoxes, OwnerDestroyedUnderTheBoxTakesTheBoxAlong) {
    HWND owner = make_owner();
    // Being disabled does not stop a posted WM_CLOSE: the owner is destroyed from within the box's
    // loop, and the blocked call must still return.
    steps({[&] { PostMessageA(owner, WM_CLOSE, 0, 0); }});
    EXPECT_EQ(MessageBoxA(owner, "Going", "Box", MB_OK), IDOK);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(window_system::live_window_count(), 0u);
    EXPECT_TRUE(screen().live_surfaces().empty());
    EXPECT_EQ(run_loop(), 0);  // the owner's own quit on its destruction
}

// The owner is already disabled when the second box opens, so closing that box must not enable it.
// The owner comes back only when the first box ends.
TEST_F(MessageBoxes, SecondBoxOfTheSameOwnerLeavesItDisabledForTheFirst) {
    HWND owner = make_owner();
    HWND first = nullptr, second = nullptr;
    bool disabled_under_second = false, disabled_after_second = false, first_active_again = false;
    steps({[&] {
               first = GetActiveWindow();
               // Posted, not sent, so the first box's loop dispatches it and the owner's
               // MessageBoxA nests inside that loop. The next two steps then close the boxes from
               // the inside out.
               PostMessageA(owner, WM_USER, 0, 0);  // the owner opens another box from code
           },
           [&] {
               second = GetActiveWindow();
               disabled_under_second = !IsWindowEnabled(owner);
               screen().type_key(display::key::Escape);
           },
           [&] {
               disabled_after_second = !IsWindowEnabled(owner);
               first_active_again = GetActiveWindow() == first && GetFocus() == first;
               screen().type_key(display::key::Escape);
           }});
    EXPECT_EQ(MessageBoxA(owner, "First", "Box", MB_OK), IDOK);
    EXPECT_EQ(g_owner_box_results, std::vector<int>{IDOK});
    EXPECT_NE(first, second);
    EXPECT_TRUE(disabled_under_second);
    EXPECT_TRUE(disabled_after_second);
    EXPECT_TRUE(first_active_again);
    expect_owner_back(owner);
}

TEST_F(MessageBoxes, LaysOutInCharacterCells) {
    const display::Metrics m = cell_metrics();
    // The display is replaced before the owner is made, so that the window is created on the new
    // one.
    reconnect(m);

    HWND owner = make_owner({0, 0, 640, 192});
    SurfaceRecord seen;
    steps({[&] {
        seen = *dialog();
        screen().type_key(display::key::Return);
    }});
    EXPECT_EQ(MessageBoxA(owner, "one\ntwo", "Cells", MB_OK), IDOK);
    // Returns a copy and expects the text to have been drawn; there is no check for a missing one.
    auto find = [&](const char* text) {
        return *std::find_if(seen.texts.begin(), seen.texts.end(),
                             [&](const auto& t) { return t.text == text; });
    };
    // A text line is one unit high on this display, so neighbouring lines differ by exactly 1. If
    // "two" is at row 4, it ends at 5, and the OK below must start at 6 or later.
    EXPECT_EQ(find("one").rect.top + 1, find("two").rect.top);
    EXPECT_GT(find("OK").rect.top, find("two").rect.top + 1);  // a padding row between
    EXPECT_LE(find("OK").rect.bottom, seen.rect.height() - m.frame_border);
    EXPECT_GE(seen.rect.left, 0);
    EXPECT_LE(seen.rect.right, 640);
    EXPECT_LE(seen.rect.bottom, 192);
    // The owner spans 0 to 640, so a centred box has edges that add up to 640, with 2 allowed for
    // rounding.
    EXPECT_LE(std::abs(seen.rect.left + seen.rect.right - 640), 2);
}

}  // namespace
