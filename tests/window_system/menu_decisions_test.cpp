/*
 * Checks what a menu decides to do with one piece of input, using plain values with no window or
 * display behind them. The helpers build a snapshot of the bar and the open drop-down, one input,
 * and the steps expected for it. decide_menu_input turns snapshot and input into steps, and the
 * two lists are compared as text. The decision also returns new pointer tracking, which has its
 * own test. Further tables cover the search for the next item, the lookup by letter and the
 * placement of popups on one or two monitors.
 */
#include "../../platform/window_system/src/menu_decisions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../platform/window_system/src/menu_loop.h"
#include "display/keys.h"
#include "display/kit/popup_placement.h"

namespace {

using namespace window_system;
using display::Point;
using display::Rect;
using Kind = MenuStep::Kind;
using IK = Input::Kind;

// The frame's bar (File, Help) with File's drop-down (New, Exit) open below
// it, over a client area that starts under the bar.
const HMENU file_menu = reinterpret_cast<HMENU>(0x101);
// The handles are arbitrary distinct values that serve only as identities, to match a title's
// submenu with the open menu or with a request's target. No menu is created behind them.
const HMENU help_menu = reinterpret_cast<HMENU>(0x102);

// Without a submenu the entry is a plain command. The mark and the greyed state stay at their
// defaults, and a case that needs them sets them afterwards.
ItemFacts item(UINT id, char initial, HMENU submenu = nullptr) {
    ItemFacts f;
    f.id = id;
    f.initial = initial;
    f.submenu = submenu;
    return f;
}

// The title rectangles and the drop-down's own rectangle are in screen coordinates, but the
// drop-down's item rectangles are relative to its top left corner. Exit at {2, 20, 98, 38} inside
// a drop-down at (10, 36) therefore covers x 12 to 108 and y 56 to 74 on the screen.
MenuView bar_with_file_open() {
    MenuView v;
    BarFacts bar;
    bar.item_rects = {{10, 20, 40, 36}, {40, 20, 70, 36}};
    bar.items = {item(0, 'f', file_menu), item(0, 'h', help_menu)};
    bar.item = 0;
    // With this set, moving to another title opens its drop-down at once; without it the move only
    // highlights the title.
    bar.drop_downs_follow = true;
    v.bar = bar;
    MenuFacts open;
    open.menu = file_menu;
    open.rect = {10, 36, 110, 76};
    open.item_rects = {{2, 2, 98, 20}, {2, 20, 98, 38}};
    open.items = {item(2002, 'n'), item(2004, 'e')};
    v.open = open;
    v.owner_client = Rect{0, 36, 400, 300};
    return v;
}

// Both changes are needed for a closed bar: the drop-down goes, and the flag that would open the
// next one is cleared. File stays the highlighted title.
MenuView bar_only() {
    MenuView v = bar_with_file_open();
    v.open.reset();
    v.bar->drop_downs_follow = false;
    return v;
}

// A popup has no bar, and its top left corner is also the opening point. The menu handle is left
// unset, so a request that names help_menu finds nothing here.
MenuView popup_at(Point p) {
    MenuView v;
    v.popup = true;
    v.flags = TPM_RIGHTBUTTON;
    MenuFacts open;
    open.rect = Rect::from_size(p, {100, 40});
    open.item_rects = {{2, 2, 98, 20}, {2, 20, 98, 38}};
    open.items = {item(2002, 'n'), item(2004, 'e')};
    v.open = open;
    v.owner_client = Rect{0, 36, 400, 300};
    v.tracking.opening_point = p;
    return v;
}

Input pointer(IK kind, Point at, display::Button b = display::Button::Left) {
    Input in;
    in.kind = kind;
    in.screen = at;
    in.button = b;
    return in;
}

// Character keys carry the text they type; arrows, Enter and Escape leave it empty.
Input key(unsigned k, std::string text = {}) {
    Input in;
    in.kind = IK::KeyDown;
    in.key = k;
    in.text = std::move(text);
    return in;
}

// A key of another layout: its characters, and its letter in the Latin one.
Input other_layout_key(std::string text, char latin) {
    // Key code 0 leaves only the typed text and the Latin letter to decide by, so a case cannot
    // pass through the key code.
    Input in = key(0, std::move(text));
    in.latin = latin;
    return in;
}

// An index of -1 goes with requests that name a whole menu, or nothing at all, instead of one
// item.
Input request(Input::Request r, HMENU menu, int index) {
    Input in;
    in.kind = IK::Request;
    in.request = r;
    in.target_menu = menu;
    in.target_index = index;
    return in;
}

// The meaning of the index depends on the kind: an item for Highlight and Choose, a title for
// SelectBarItem, and a key code for ArmExitKey. In a Highlight, -1 clears the highlight.
MenuStep s(Kind kind, int index = -1) {
    MenuStep m;
    m.kind = kind;
    m.index = index;
    return m;
}
MenuStep mouse(MenuStep m) {
    m.by_mouse = true;
    return m;
}
// The bools are easy to swap in the tables: open comes first, then whether the first item gets the
// highlight, then whether the pointer caused it. Keyboard moves along the bar ask for the first
// item even when the bar is closed, as in bar(1, false, true).
MenuStep bar(int index, bool open, bool first, bool by_mouse = false) {
    MenuStep m = s(Kind::SelectBarItem, index);
    m.open = open;
    m.highlight_first = first;
    m.by_mouse = by_mouse;
    return m;
}
// Marks a Choose whose index counts titles along the bar, not items of a drop-down.
MenuStep on_bar(MenuStep m) {
    m.on_bar = true;
    return m;
}

// The view is a function, not a value, so that a row can adjust a standard view in a lambda and
// each test builds its own copy when it runs.
struct DecisionCase {
    const char* name;
    std::function<MenuView()> view;
    Input input;
    std::vector<MenuStep> steps;
};

// Turns steps into one line, so a failure prints both lists readably and a wrong order counts as a
// difference. For example, bar(1, true, false, true) becomes "SelectBarItem(1,open,mouse) ". A
// field missing from this text is not compared at all, so a new field of MenuStep has to be added
// here.
std::string describe(const std::vector<MenuStep>& steps) {
    // Indexed by the numeric value of the kind, so the order must match the enumerators of
    // MenuStep::Kind. A kind without a name here would read past the end of the array.
    static const char* names[] = {"Highlight", "SelectBarItem", "CloseDropDown", "Choose",
                                  "Cancel",    "ReplayPress",   "ArmExitKey"};
    std::string out;
    for (const MenuStep& m : steps) {
        out += std::string(names[static_cast<int>(m.kind)]) + "(" + std::to_string(m.index) +
               (m.open ? ",open" : "") + (m.highlight_first ? ",first" : "") +
               (m.by_mouse ? ",mouse" : "") + (m.on_bar ? ",bar" : "") + ") ";
    }
    return out;
}

class MenuDecisions : public ::testing::TestWithParam<DecisionCase> {};

// An empty list of expected steps becomes an empty string, so such a row demands that the input
// does nothing, not even change the highlight.
TEST_P(MenuDecisions, TakeTheStepsTheInputCallsFor) {
    const DecisionCase& c = GetParam();
    MenuDecision d = decide_menu_input(c.view(), c.input);
    EXPECT_EQ(describe(d.steps), describe(c.steps));
}

// on_new and on_exit are screen points: y 45 lies in New's 38 to 56 and y 62 in Exit's 56 to 74.
// The titles span y 20 to 36, so y 28 hits them. in_client lies in the owner's client area but
// clear of the drop-down, while nowhere lies outside both.
const Point on_new{50, 45}, on_exit{50, 62}, on_help{50, 28}, on_file{20, 28}, in_client{200, 200},
    nowhere{600, 600};

// The order of the steps is part of each expectation. ReplayPress comes before Cancel, a closed
// drop-down is opened before one of its items is highlighted, and an item is highlighted before a
// pointer, letter or request chooses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuDecisions,
    ::testing::Values(
        // The pointer.
        DecisionCase{"MotionOverAnItemHighlightsIt",
                     bar_with_file_open,
                     pointer(IK::Motion, on_exit),
                     {mouse(s(Kind::Highlight, 1))}},
        DecisionCase{"MotionToAnotherTitleOpensItsDropDown",
                     bar_with_file_open,
                     pointer(IK::Motion, on_help),
                     {bar(1, true, false, true)}},
        DecisionCase{"MotionToAnotherTitleOfAClosedBarOnlyHighlightsIt",
                     bar_only,
                     pointer(IK::Motion, on_help),
                     {bar(1, false, false, true)}},
        DecisionCase{"MotionOffEveryMenuClearsTheHighlight",
                     bar_with_file_open,
                     pointer(IK::Motion, nowhere),
                     {mouse(s(Kind::Highlight, -1))}},
        DecisionCase{"PressOnTheOpenTitlePutsItAway",
                     bar_with_file_open,
                     pointer(IK::Press, on_file),
                     {s(Kind::Cancel)}},
        DecisionCase{"PressOnAnotherTitleOpensThatOne",
                     bar_with_file_open,
                     pointer(IK::Press, on_help),
                     {bar(1, true, false, true)}},
        DecisionCase{"LeftPressInTheClientOnlyCloses",
                     bar_with_file_open,
                     pointer(IK::Press, in_client),
                     {s(Kind::Cancel)}},
        DecisionCase{"RightPressInTheClientInMenuModeGoesOnToTheOwner",
                     bar_only,
                     pointer(IK::Press, in_client, display::Button::Right),
                     {s(Kind::ReplayPress), s(Kind::Cancel)}},
        DecisionCase{"RightPressInTheClientUnderADropDownGoesOnToo",
                     bar_with_file_open,
                     pointer(IK::Press, in_client, display::Button::Right),
                     {s(Kind::ReplayPress), s(Kind::Cancel)}},
        DecisionCase{"RightPressOutsideTheOwnerOnlyCloses",
                     bar_with_file_open,
                     pointer(IK::Press, nowhere, display::Button::Right),
                     {s(Kind::Cancel)}},
        DecisionCase{"ReleaseOnAnItemChoosesIt",
                     bar_with_file_open,
                     pointer(IK::Release, on_new),
                     {mouse(s(Kind::Highlight, 0)), s(Kind::Choose, 0)}},
        DecisionCase{"ReleaseOnAGreyedItemOnlyHighlightsIt",
                     [] {
                         MenuView v = bar_with_file_open();
                         // The release still highlights New, but no Choose or Cancel follows, so
                         // the menu stays up.
                         v.open->items[0].greyed = true;
                         return v;
                     },
                     pointer(IK::Release, on_new),
                     {mouse(s(Kind::Highlight, 0))}},
        DecisionCase{"ThePopupsOpeningReleaseChoosesNothing",
                     [] {
                         // The pointer has not moved since the popup opened, so this release
                         // belongs to the click that opened it and must not count as a choice.
                         return popup_at({50, 40});
                     },
                     pointer(IK::Release, {50, 40}, display::Button::Right),
                     {}},
        DecisionCase{"AReleaseAfterThePointerMovedChooses",
                     [] {
                         MenuView v = popup_at({50, 40});
                         // Once the pointer has moved, a release is a real choice. The point (60,
                         // 50) is (10, 10) inside the popup, which falls on item 0.
                         v.tracking.moved = true;
                         return v;
                     },
                     pointer(IK::Release, {60, 50}, display::Button::Right),
                     {mouse(s(Kind::Highlight, 0)), s(Kind::Choose, 0)}},
        DecisionCase{"ARightReleaseChoosesNothingWithoutTheRightButtonFlag",
                     [] {
                         MenuView v = popup_at({50, 40});
                         v.flags = 0;
                         // Ending the wait for the opening release leaves the missing
                         // TPM_RIGHTBUTTON flag as the reason why nothing is chosen. Without this
                         // line the row could pass for the wrong reason.
                         v.tracking.opening_release_pending = false;
                         return v;
                     },
                     pointer(IK::Release, {60, 50}, display::Button::Right),
                     {}},
        // Keys.
        DecisionCase{"EscapeFromADropDownGoesBackToTheBar",
                     bar_with_file_open,
                     key(VK_ESCAPE),
                     {s(Kind::CloseDropDown)}},
        DecisionCase{"EscapeOnTheBarLeaves", bar_only, key(VK_ESCAPE), {s(Kind::Cancel)}},
        DecisionCase{"DownFromNothingHighlightsTheFirst",
                     bar_with_file_open,
                     key(VK_DOWN),
                     {s(Kind::Highlight, 0)}},
        DecisionCase{"DownFromTheLastWrapsToTheFirst",
                     [] {
                         MenuView v = bar_with_file_open();
                         // Exit is the last of two items, so one step down goes from 1 round to 0.
                         v.open->highlighted = 1;
                         return v;
                     },
                     key(VK_DOWN),
                     {s(Kind::Highlight, 0)}},
        DecisionCase{"UpFromNothingHighlightsTheLast",
                     bar_with_file_open,
                     key(VK_UP),
                     {s(Kind::Highlight, 1)}},
        DecisionCase{"DownSkipsASeparator",
                     [] {
                         MenuView v = bar_with_file_open();
                         // ItemFacts{true} is a separator. The list becomes separator, New, Exit,
                         // so Down from no highlight passes over index 0 and lands on 1.
                         v.open->items.insert(v.open->items.begin(), ItemFacts{true});
                         // Keeps item_rects as long as items, since the two lists run in parallel.
                         v.open->item_rects.push_back({2, 38, 98, 46});
                         return v;
                     },
                     key(VK_DOWN),
                     {s(Kind::Highlight, 1)}},
        DecisionCase{"DownOnTheBarOpensTheDropDownOnItsFirstItem",
                     bar_only,
                     key(VK_DOWN),
                     {bar(0, true, true)}},
        DecisionCase{"RightMovesAlongTheBarKeepingItOpen",
                     bar_with_file_open,
                     key(VK_RIGHT),
                     {bar(1, true, true)}},
        DecisionCase{"LeftWrapsAlongTheBar", bar_only, key(VK_LEFT), {bar(1, false, true)}},
        DecisionCase{"EnterChoosesTheHighlightedItem",
                     [] {
                         MenuView v = bar_with_file_open();
                         v.open->highlighted = 1;
                         return v;
                     },
                     key(VK_RETURN),
                     {s(Kind::Choose, 1)}},
        DecisionCase{
            "EnterOnATitleOpensItsDropDown", bar_only, key(VK_RETURN), {bar(0, true, true)}},
        DecisionCase{"EnterOnATitleThatIsACommandChoosesIt",
                     [] {
                         MenuView v = bar_only();
                         // This replaces File with an entry that has no submenu, so Enter has
                         // nothing to open and chooses the title itself.
                         v.bar->items[0] = item(7, 'f');
                         return v;
                     },
                     key(VK_RETURN),
                     {on_bar(s(Kind::Choose, 0))}},
        DecisionCase{"ALetterChoosesTheItemItStarts",
                     bar_with_file_open,
                     key('E', "e"),
                     {s(Kind::Highlight, 1), s(Kind::Choose, 1)}},
        DecisionCase{"AMarkedMnemonicWinsOverAFirstLetter",
                     [] {
                         MenuView v = bar_with_file_open();
                         // New starts with 'n' but is marked with 'e', which is also the first
                         // letter of Exit. The mark wins, so index 0 is chosen instead of 1. The
                         // key types a capital E, so the match also ignores case.
                         v.open->items[0].mnemonic = 'e';
                         return v;
                     },
                     key('E', "E"),
                     {s(Kind::Highlight, 0), s(Kind::Choose, 0)}},
        DecisionCase{"ALetterNoItemHasDoesNothing", bar_with_file_open, key('X', "x"), {}},
        DecisionCase{"ACyrillicLetterPicksByItsKeysLatinLetter",
                     bar_with_file_open,
                     other_layout_key("\xd1\x82", 'n'),  // Cyrillic te, on the N key
                     {s(Kind::Highlight, 0), s(Kind::Choose, 0)}},
        DecisionCase{"OnTheBarTooItOpensThatTitle",
                     bar_only,
                     other_layout_key("\xd1\x80", 'h'),  // Cyrillic er, on the H key
                     {bar(1, true, true)}},
        DecisionCase{"ATypedLetterAnItemHasWinsOverTheLatinOne",
                     bar_with_file_open,
                     other_layout_key("e", 'n'),
                     {s(Kind::Highlight, 1), s(Kind::Choose, 1)}},
        DecisionCase{"ALatinLetterNoItemHasDoesNothingEither",
                     bar_with_file_open,
                     other_layout_key("\xd1\x87", 'x'),
                     {}},
        DecisionCase{
            "ALetterOnTheBarOpensThatTitle", bar_only, key('H', "h"), {bar(1, true, true)}},
        DecisionCase{
            "AltInTheLoopArmsItsRelease", bar_only, key(VK_MENU), {s(Kind::ArmExitKey, VK_MENU)}},
        DecisionCase{"TheArmedKeysReleaseLeaves",
                     [] {
                         MenuView v = bar_only();
                         // Stands for an earlier press of F10, which would have produced
                         // ArmExitKey. Only the release of the key remembered here leaves the
                         // menu.
                         v.tracking.exit_key = VK_F10;
                         return v;
                     },
                     [] {
                         Input in = key(VK_F10);
                         // key() builds a press, so the kind is changed to make it the release of
                         // the same key.
                         in.kind = IK::KeyUp;
                         return in;
                     }(),
                     {s(Kind::Cancel)}},
        // Requests from outside act as the keys would.
        DecisionCase{"ChooseAnOpenItem",
                     bar_with_file_open,
                     request(Input::Request::Choose, file_menu, 1),
                     {s(Kind::Highlight, 1), s(Kind::Choose, 1)}},
        DecisionCase{"ChooseAGreyedItemOnlyHighlightsIt",
                     [] {
                         MenuView v = bar_with_file_open();
                         // A request gets no further than a key or a click would: the greyed item
                         // is highlighted and not chosen.
                         v.open->items[1].greyed = true;
                         return v;
                     },
                     request(Input::Request::Choose, file_menu, 1),
                     {s(Kind::Highlight, 1)}},
        DecisionCase{"HighlightInAClosedDropDownOpensItFirst",
                     bar_only,
                     request(Input::Request::Highlight, file_menu, 1),
                     {bar(0, true, false), s(Kind::Highlight, 1)}},
        DecisionCase{"OpenAnotherMenuOfTheBar",
                     bar_with_file_open,
                     request(Input::Request::OpenMenu, help_menu, -1),
                     {bar(1, true, true)}},
        DecisionCase{"OpenTheMenuThatIsOpenDoesNothing",
                     bar_with_file_open,
                     request(Input::Request::OpenMenu, file_menu, -1),
                     {}},
        DecisionCase{"AnItemOfAMenuNotShownIsRefused",
                     [] { return popup_at({50, 40}); },
                     request(Input::Request::Choose, help_menu, 0),
                     {}},
        DecisionCase{"AnIndexPastTheEndIsRefused",
                     bar_with_file_open,
                     request(Input::Request::Choose, file_menu, 5),
                     {}},
        DecisionCase{"CancelFromADropDownGoesBackToTheBar",
                     bar_with_file_open,
                     request(Input::Request::Cancel, nullptr, -1),
                     {s(Kind::CloseDropDown)}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) {
        // The name becomes part of the test's name, so it may hold only letters, digits and
        // underscores and must be unique within its table.
        return std::string(info.param.name);
    });

TEST(MenuDecisionTracking, MotionAwayFromTheOpeningPointCountsAsMoved) {
    // The same view serves all three calls, because the new tracking comes back in the decision
    // and the view itself does not change. A caller has to store it for the next input. A single
    // pixel, from x 50 to 51, already counts as movement.
    MenuView v = popup_at({50, 40});
    EXPECT_FALSE(decide_menu_input(v, pointer(IK::Motion, {50, 40})).tracking.moved);
    EXPECT_TRUE(decide_menu_input(v, pointer(IK::Motion, {51, 40})).tracking.moved);
    // Any press ends the wait for the opening release.
    EXPECT_FALSE(
        decide_menu_input(v, pointer(IK::Press, {60, 50})).tracking.opening_release_pending);
}

// from is the current highlight, or -1 for none, and step is 1 or -1. An expected value of -1
// means that no item can take the highlight.
struct ItemSearchCase {
    const char* name;
    std::vector<ItemFacts> items;
    int from, step, expected;
};

class NextHighlightable : public ::testing::TestWithParam<ItemSearchCase> {};

// The search wraps: in {cmd, sep, cmd}, going forward from 2 gives 0 and going back from 0 gives
// 2. It has to stop after one round, or a menu of separators would never finish. A lone command
// may find itself again, and a start outside the list, such as 9 of 2 items, counts as no
// highlight.
TEST_P(NextHighlightable, FindsTheNextItemThatCanBeHighlighted) {
    const ItemSearchCase& c = GetParam();
    EXPECT_EQ(next_highlightable(c.items, c.from, c.step), c.expected);
}

// Sets just the first field, the one that makes an entry a separator.
const ItemFacts sep{true};
const ItemFacts cmd = item(1, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, NextHighlightable,
    ::testing::Values(ItemSearchCase{"EmptyMenu", {}, -1, 1, -1},
                      ItemSearchCase{"OnlySeparators", {sep, sep}, -1, 1, -1},
                      ItemSearchCase{"FirstFromNothing", {sep, cmd, cmd}, -1, 1, 1},
                      ItemSearchCase{"LastFromNothing", {cmd, cmd, sep}, -1, -1, 1},
                      ItemSearchCase{"WrapsForward", {cmd, sep, cmd}, 2, 1, 0},
                      ItemSearchCase{"WrapsBackward", {cmd, sep, cmd}, 0, -1, 2},
                      ItemSearchCase{"TheOnlyItemFindsItself", {sep, cmd}, 1, 1, 1},
                      ItemSearchCase{"OutOfRangeStartsOver", {cmd, cmd}, 9, 1, 0}),
    [](const ::testing::TestParamInfo<ItemSearchCase>& info) {
        return std::string(info.param.name);
    });

TEST(MnemonicLookup, MarksFirstThenInitialsAmongUnmarkedCaseInsensitively) {
    ItemFacts marked = item(1, 'x');
    marked.mnemonic = 'o';
    ItemFacts open = item(2, 'o');  // an initial 'o' loses to the mark
    // The unmarked item with initial 'o' comes before the marked one, so the expected index 1
    // shows that marks are searched through the whole list before any initial is tried. The
    // separator matches nothing but still takes an index, which puts 'q' at 3.
    std::vector<ItemFacts> items{open, marked, sep, item(3, 'q')};
    EXPECT_EQ(item_by_mnemonic(items, 'O'), 1);
    EXPECT_EQ(item_by_mnemonic(items, 'q'), 3);
    EXPECT_EQ(item_by_mnemonic(items, 'x'), -1) << "a marked item is not found by its initial";
    // A key that typed no letter arrives as 0 and must not match the items that have no mark.
    EXPECT_EQ(item_by_mnemonic(items, 0), -1);
}

// Placement: the anchor relative to an owner at (100, 50), a 60x40 menu, on
// a 400x300 monitor.
struct PlacementCase {
    const char* name;
    // The anchor is relative to the owner, while the expected rectangle is on the screen. An
    // anchor at (10, 10) with the owner at (100, 50) puts the corner at (110, 60).
    display::PopupPlacement placement;
    Rect expected;
};

class MenuPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(MenuPlacement, StaysOnTheMonitorFlippingOnlyWhereItFits) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(display::kit::place_popup(c.placement, {100, 50}, {60, 40}, {0, 0, 400, 300}),
              c.expected);
}

// An empty rectangle makes the menu flip about the point itself; a drop-down passes its title's
// rectangle and flips from one edge of it to the other.
Rect point(int x, int y) {
    return {x, y, x, y};
}

// A menu flips when the other side has room and otherwise slides. From x 380 a width of 60 would
// reach 440, past 400, so it flips to 320 to 380. From x 1000 the flipped menu would be off the
// monitor as well, so it slides to 340 to 400. Centred menus have no other side: -25 to 35 slides
// to 0 to 60. Drop-downs flip vertically but slide sideways.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPlacement,
    ::testing::Values(
        PlacementCase{"CornerAtThePoint", popup_placement(point(10, 10), 0), {110, 60, 170, 100}},
        PlacementCase{
            "FlipsLeftAtTheRightEdge", popup_placement(point(280, 10), 0), {320, 60, 380, 100}},
        PlacementCase{
            "FlipsUpAtTheBottom", popup_placement(point(10, 230), 0), {110, 240, 170, 280}},
        PlacementCase{"RightAlignedFlipsRightAtTheLeftEdge",
                      popup_placement(point(-80, 10), TPM_RIGHTALIGN),
                      {20, 60, 80, 100}},
        PlacementCase{"CentredSlidesOnly",
                      popup_placement(point(-95, 10), TPM_CENTERALIGN),
                      {0, 60, 60, 100}},
        PlacementCase{"BottomAlignedEndsAtThePoint",
                      popup_placement(point(10, 100), TPM_BOTTOMALIGN),
                      {110, 110, 170, 150}},
        PlacementCase{
            "OffTheMonitorSlidesBack", popup_placement(point(900, 900), 0), {340, 260, 400, 300}},
        PlacementCase{
            "DropDownBelowItsTitle", drop_down_placement({10, 20, 40, 36}), {110, 86, 170, 126}},
        PlacementCase{"DropDownAboveWhenNoRoomBelow",
                      drop_down_placement({10, 230, 40, 246}),
                      {110, 240, 170, 280}},
        PlacementCase{"DropDownSlidesLeftAtTheRightEdge",
                      drop_down_placement({280, 20, 300, 36}),
                      {340, 86, 400, 126}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        return std::string(info.param.name);
    });

TEST(MenuPlacementMonitors, AMenuKeepsToTheMonitorThatHoldsItsAnchor) {
    // Two monitors side by side; the anchor 10 px left of the boundary.
    std::vector<display::Monitor> monitors{{{0, 0, 800, 600}, {0, 0, 800, 570}, true},
                                           {{800, 0, 1600, 600}, {800, 0, 1600, 600}, false}};
    // The owner is at (0, 0), so anchors equal screen positions. From 790 the menu would reach
    // 850, across the boundary at 800, so it flips to 730 to 790 although the second monitor has
    // room.
    display::PopupPlacement p = popup_placement(point(790, 100), 0);
    EXPECT_EQ(display::kit::place_on_monitors(p, {0, 0}, {60, 40}, monitors),
              (Rect{730, 100, 790, 140}))
        << "flipped to stay on the first monitor";
    EXPECT_EQ(display::kit::place_on_monitors(popup_placement(point(810, 100), 0), {0, 0}, {60, 40},
                                              monitors),
              (Rect{810, 100, 870, 140}));
    // The first monitor's work area stops short of its panel.
    EXPECT_EQ(display::kit::place_on_monitors(popup_placement(point(100, 560), 0), {0, 0}, {60, 40},
                                              monitors),
              (Rect{100, 520, 160, 560}));
    // A point on no monitor belongs to the nearest.
    EXPECT_EQ(&display::kit::monitor_at(monitors, {1700, 50}), &monitors[1]);
    // The addresses are compared, so monitor_at must return a reference into the list it was given
    // and not to a copy.
    EXPECT_EQ(&display::kit::monitor_at(monitors, {-5, 900}), &monitors[0]);
}

}  // namespace
