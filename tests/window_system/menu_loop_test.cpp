/*
 * Runs the real menu loop on a window with a menu bar, driven by a scripted display. A test makes
 * the owner, queues input, adds script steps and then calls drain, which pumps messages until the
 * work is done. A step runs after the input queued before it has been handled, so it can look at
 * the open drop-down and queue the next input while the loop is still running. After the drain the
 * tests check the recorded messages, the remaining menu surfaces and the grab. State that matters
 * only during the loop has to be checked inside a step or a hook.
 */
#include <gtest/gtest.h>

#include "menu_owner.h"

namespace c = display::colour;
using MenuBarLoop = MenuSession;

TEST_F(MenuBarLoop, ClickOnABarItemOpensItsDropDownJustBelowIt) {
    HWND hwnd = make_owner(true);
    screen().click(bar_point("File"));
    // A failed ASSERT inside a step returns only from that lambda. This flag and the count of
    // pending steps show at the end that the checks really ran.
    bool looked = false;
    screen().script([&] {
        auto* d = drop_down();
        ASSERT_TRUE(d);
        looked = true;
        EXPECT_EQ(d->params.owner, frame()->id);
        RECT wr;
        GetWindowRect(hwnd, &wr);
        auto m = screen().metrics();
        // The drop-down starts at the inner edge of the frame, and its top lies below the border,
        // the caption and the bar added together.
        EXPECT_EQ(d->rect.left, wr.left + m.frame_border);
        EXPECT_EQ(d->rect.top, wr.top + m.frame_border + m.caption_height + m.menu_bar_height);
        EXPECT_EQ(colour_of(d, "New"), c::FaceText);
        EXPECT_EQ(colour_of(d, "Open"), c::GrayText);
        EXPECT_EQ(colour_of(d, "Exit"), c::FaceText);
        EXPECT_EQ(colour_of(frame(), "File"), c::HighlightText);
        // The frame's surface holds the grab, not the drop-down's.
        EXPECT_EQ(screen().grabbed(), frame()->id);
        // The notices, in order, before the drop-down showed.
        int enter = index_of(WM_ENTERMENULOOP), init = index_of(WM_INITMENU),
            popup = index_of(WM_INITMENUPOPUP);
        ASSERT_GE(enter, 0);
        EXPECT_LT(enter, init);
        EXPECT_LT(init, popup);
        EXPECT_EQ(g_received[init].wparam, reinterpret_cast<WPARAM>(m_bar));
        EXPECT_EQ(g_received[popup].wparam, reinterpret_cast<WPARAM>(m_file));
        // The low word is the position of File in the bar, 0, and FALSE says it is not the window
        // menu.
        EXPECT_EQ(g_received[popup].lparam, MAKELPARAM(0, FALSE));
        screen().type_key(VK_ESCAPE);
    });
    screen().script([&] {
        // One Escape puts the drop-down away and leaves the bar highlighted.
        EXPECT_FALSE(drop_down());
        EXPECT_EQ(colour_of(frame(), "File"), c::HighlightText);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    EXPECT_TRUE(looked);
    EXPECT_EQ(screen().pending_steps(), 0u);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_EQ(screen().grabbed(), 0u);
    EXPECT_EQ(count(WM_INITMENU), 1);
    EXPECT_EQ(count(WM_EXITMENULOOP), 1);
    EXPECT_EQ(count(WM_COMMAND), 0);
    // The title must lose its highlight when the loop ends, not just the drop-down its surface.
    EXPECT_EQ(colour_of(frame(), "File"), c::FaceText);
}

TEST_F(MenuBarLoop, InputReadWhileEarlierInputWaitsIsTakenAfterIt) {
    make_owner(true);
    // The display is read in bursts: Down and End are queued when the loop
    // starts, and Return arrives while End still waits.
    bool typed = false;
    // The hook runs while Down is opening the drop-down, so Return joins the queue behind End.
    // Taken in order, End moves to Exit and Return chooses it. If Return overtook End, New would
    // be chosen.
    g_hooks.init_popup = [&](HWND, HMENU, LPARAM) {
        // The hook runs for every drop-down that opens, so the flag limits it to one Return.
        if (!typed) screen().type_key(VK_RETURN);
        typed = true;
    };
    for (unsigned k : {VK_F10, VK_DOWN, VK_END}) screen().type_key(k);
    EXPECT_TRUE(drain());
    auto commands = all(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wparam, MAKEWPARAM(ID_EXIT, 0)) << "Return went ahead of End";
}

TEST_F(MenuBarLoop, ChoiceArrivesAfterTheLoopClosedAndOwnerGreyingIsShown) {
    make_owner(true);
    g_hooks.init_popup = [&](HWND, HMENU menu, LPARAM) {
        // The item is greyed during WM_INITMENUPOPUP, the owner's last chance before the drop-down
        // is shown. The loop has to read the item states after sending this message, or Exit would
        // appear enabled.
        if (menu == m_file) EnableMenuItem(m_file, ID_EXIT, MF_BYCOMMAND | MF_GRAYED);
    };
    // A snapshot taken inside the WM_COMMAND handler. Checking the same things after the drain
    // would not show whether they happened before the command or after it.
    struct AtCommand {
        bool menus_gone, grab_released, loop_exited;
    };
    std::vector<AtCommand> seen;
    g_hooks.command = [&](HWND, WPARAM) {
        seen.push_back(
            {live_menu_surfaces() == 0, screen().grabbed() == 0, count(WM_EXITMENULOOP) == 1});
    };
    screen().click(bar_point("File"));
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        EXPECT_EQ(colour_of(drop_down(), "Exit"), c::GrayText);
        screen().click(item_point(drop_down(), "Exit"));  // greyed: nothing happens
    });
    screen().script([&] {
        // The drop-down is still open here, which shows that the click on the greyed item did not
        // close the menu.
        ASSERT_TRUE(drop_down());
        screen().click(item_point(drop_down(), "New"));
    });
    EXPECT_TRUE(drain());
    auto commands = all(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wparam, MAKEWPARAM(ID_NEW, 0));
    // A zero lparam and a zero high word in wparam are what mark a command as coming from a menu.
    EXPECT_EQ(commands[0].lparam, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].menus_gone);
    EXPECT_TRUE(seen[0].grab_released);
    EXPECT_TRUE(seen[0].loop_exited);
}

TEST_F(MenuBarLoop, PressDragReleaseChoosesTheItemUnderTheRelease) {
    make_owner(true);
    // A press without a release, so the button stays down while the pointer crosses the drop-down.
    // The single release on Exit must choose it, although New was passed on the way.
    screen().press(bar_point("File"));
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        display::Point exit = item_point(drop_down(), "Exit");
        screen().move(item_point(drop_down(), "New"));
        screen().move(exit);
        screen().release(exit);
    });
    EXPECT_TRUE(drain());
    auto commands = all(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wparam, MAKEWPARAM(ID_EXIT, 0));
}

TEST_F(MenuBarLoop, MovingAlongTheBarSwitchesDropDownsAndAnEmptyOneSendsNothing) {
    make_owner(true);
    screen().click(bar_point("File"));
    display::Point file = bar_point("File"), help = bar_point("Help");
    // The move has its own step, so that File's drop-down is open before the pointer reaches Help.
    screen().script([&] { screen().move(help); });
    screen().script([&] {
        auto* d = drop_down();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->texts.empty());
        auto help_text = screen().find_text(frame()->id, "Help");
        EXPECT_EQ(help_text->colour, c::HighlightText);
        EXPECT_EQ(colour_of(frame(), "File"), c::FaceText);
        // The drop-down lines up with the title's box, which starts one padding to the left of its
        // text.
        EXPECT_EQ(d->rect.left,
                  frame()->rect.left + help_text->rect.left - screen().metrics().menu_padding_x);
        // Clicks and keys in the empty drop-down choose nothing.
        screen().click({d->rect.left + d->rect.width() / 2, d->rect.top + d->rect.height() / 2});
        screen().type_key(VK_RETURN);
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        screen().move(file);
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        EXPECT_TRUE(screen().find_text(drop_down()->id, "New"));
        // The first Escape closes the drop-down and the second leaves the bar.
        screen().type_key(VK_ESCAPE);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    auto popups = all(WM_INITMENUPOPUP);
    // One notice for each opening: File, Help, then File again. WM_INITMENU comes once for the
    // whole loop, however many drop-downs open.
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[1].wparam, reinterpret_cast<WPARAM>(m_help));
    EXPECT_EQ(popups[1].lparam, MAKELPARAM(1, FALSE));
    EXPECT_EQ(popups[2].wparam, reinterpret_cast<WPARAM>(m_file));
    EXPECT_EQ(count(WM_INITMENU), 1);
    EXPECT_EQ(count(WM_COMMAND), 0);
    EXPECT_EQ(live_menu_surfaces(), 0u);
}

TEST_F(MenuBarLoop, EveryWayOutWithoutAChoiceSendsNoCommand) {
    struct Way {
        const char* name;
        std::function<void()> act;  // runs with File's drop-down open
    };
    std::vector<Way> ways = {
        {"Escape twice",
         [&] {
             screen().type_key(VK_ESCAPE);
             screen().type_key(VK_ESCAPE);
         }},
        {"press in the client area", [&] { screen().click(client_point(m_owner, 300, 200)); }},
        {"press on the caption",
         [&] {
             RECT r;
             GetWindowRect(m_owner, &r);
             screen().click({r.left + 60, r.top + screen().metrics().frame_border + 4});
         }},
        {"press off every window",
         [&] {
             screen().click({1919, 1079});
         }},
        {"press on the open title", [&] { screen().click(bar_point("File")); }},
        {"separator, then Escape twice",
         [&] {
             auto m = screen().metrics();
             display::Point open = item_point(drop_down(), "Open");
             // Half an item height below Open's point plus a quarter more lands on the separator
             // that follows Open.
             screen().click({open.x, open.y + m.menu_item_height / 2 + m.menu_item_height / 4});
             screen().script([&] {
                 EXPECT_TRUE(drop_down()) << "a separator keeps the menu";
                 screen().type_key(VK_ESCAPE);
                 screen().type_key(VK_ESCAPE);
             });
         }},
        // The release comes a moment later, as it does from a real keyboard.
        {"Alt",
         [&] {
             screen().key_press(VK_MENU);
             // The release waits for its own step, so the loop has handled the press, which arms
             // the key, before the release ends the menu. Alt is still reported as held during its
             // own release.
             screen().script([&] { screen().key_release(VK_MENU, display::modifier::Alt); });
         }},
        {"F10",
         [&] {
             screen().key_press(VK_F10);
             screen().script([&] { screen().key_release(VK_F10); });
         }},
    };
    // Each way out gets a new owner, destroyed at the end of the pass. The counts are meant per
    // pass, so the message record has to start empty each time.
    for (const Way& way : ways) {
        make_owner(true);
        screen().click(bar_point("File"));
        screen().script([&] {
            ASSERT_TRUE(drop_down()) << way.name;
            // The step refers to this pass's way, which works because drain runs it before the
            // loop moves on.
            way.act();
        });
        EXPECT_TRUE(drain()) << way.name;
        EXPECT_EQ(screen().pending_steps(), 0u) << way.name;
        EXPECT_EQ(count(WM_COMMAND), 0) << way.name;
        EXPECT_EQ(count(WM_ENTERMENULOOP), 1) << way.name << ": the leaving key opened it again";
        EXPECT_EQ(count(WM_EXITMENULOOP), 1) << way.name;
        EXPECT_EQ(count(WM_LBUTTONDOWN), 0) << way.name << ": the closing press is the menu's";
        EXPECT_EQ(live_menu_surfaces(), 0u) << way.name;
        EXPECT_EQ(screen().grabbed(), 0u) << way.name;
        DestroyWindow(m_owner);
    }
}

TEST_F(MenuBarLoop, F10HighlightsTheFirstItemWithoutOpeningIt) {
    make_owner(true);
    screen().type_key(VK_F10);
    screen().script([&] {
        EXPECT_FALSE(drop_down());
        EXPECT_EQ(colour_of(frame(), "File"), c::HighlightText);
        // The cursor hint follows the keyboard: it is on the frame while only the bar is active,
        // on the drop-down once that opens, and gone from the frame after the loop.
        EXPECT_TRUE(frame()->cursor_hint);
        EXPECT_EQ(count(WM_INITMENU), 1);
        EXPECT_EQ(count(WM_INITMENUPOPUP), 0);
        screen().type_key(VK_DOWN);
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        EXPECT_EQ(colour_of(drop_down(), "New"), c::HighlightText);
        EXPECT_TRUE(drop_down()->cursor_hint);
        screen().type_key(VK_ESCAPE);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    EXPECT_EQ(count(WM_COMMAND), 0);
    EXPECT_FALSE(frame()->cursor_hint);
}

enum class Entry { F10, Alt, AltF };

struct KeyCase {
    const char* name;
    Entry entry;
    std::vector<std::pair<unsigned, const char*>> keys;  // key and the text it types
    // No value means that the path must end without any WM_COMMAND.
    std::optional<UINT> chosen;
};

// MenuSession is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class MenuBarKeys : public MenuSession, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuBarKeys, ChooseWhatTheKeysLeadTo) {
    const KeyCase& k = GetParam();
    make_owner(true);
    switch (k.entry) {
        case Entry::F10:
            screen().type_key(VK_F10);
            break;
        case Entry::Alt:
            screen().key_press(VK_MENU);
            screen().key_release(VK_MENU, display::modifier::Alt);
            break;
        case Entry::AltF:
            screen().key_press(VK_MENU);
            // Alt is held while F is typed, which opens File directly. Alt's release comes
            // afterwards and must not close the menu, because the keys of the case still have to
            // reach it.
            screen().type_key('F', "f", display::modifier::Alt);
            screen().key_release(VK_MENU, display::modifier::Alt);
            break;
    }
    screen().script([&] {
        // The keys are queued together, so the loop must take them in order across drop-downs that
        // open and close in between.
        for (auto [key, text] : k.keys) screen().type_key(key, text);
    });
    EXPECT_TRUE(drain());
    // A single entry also shows that the key that leaves the menu, such as a second F10, does not
    // open it again.
    EXPECT_EQ(count(WM_ENTERMENULOOP), 1);
    EXPECT_EQ(count(WM_EXITMENULOOP), 1);
    EXPECT_EQ(live_menu_surfaces(), 0u);
    auto commands = all(WM_COMMAND);
    if (k.chosen) {
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wparam, MAKEWPARAM(*k.chosen, 0));
    } else {
        EXPECT_TRUE(commands.empty());
    }
}

constexpr unsigned Esc = VK_ESCAPE, Ret = VK_RETURN, Up = VK_UP, Down = VK_DOWN;

// File holds New, a greyed Open, a separator and Exit. From the bar, Down lands on New, then Open,
// then Exit past the separator, and a fourth returns to New. Enter on Open leaves the menu up, so
// that case needs two Escapes. Help is empty: in the neighbour case Enter does nothing there, Left
// goes back to File with New highlighted, and the next Enter chooses it. With two titles, Right
// twice returns to File.
INSTANTIATE_TEST_SUITE_P(
    Paths, MenuBarKeys,
    ::testing::Values(
        KeyCase{"DownOpensOnTheFirstItem", Entry::F10, {{Down, ""}, {Ret, ""}}, ID_NEW},
        KeyCase{"EnterOpensThenChooses", Entry::F10, {{Ret, ""}, {Ret, ""}}, ID_NEW},
        KeyCase{"UpWrapsToTheLast", Entry::F10, {{Down, ""}, {Up, ""}, {Ret, ""}}, ID_EXIT},
        KeyCase{"GreyedIsHighlightedNotChosen",
                Entry::F10,
                {{Down, ""}, {Down, ""}, {Ret, ""}, {Esc, ""}, {Esc, ""}},
                std::nullopt},
        KeyCase{"SeparatorIsSkipped",
                Entry::F10,
                {{Down, ""}, {Down, ""}, {Down, ""}, {Ret, ""}},
                ID_EXIT},
        KeyCase{"DownWrapsToTheFirst",
                Entry::F10,
                {{Down, ""}, {Down, ""}, {Down, ""}, {Down, ""}, {Ret, ""}},
                ID_NEW},
        KeyCase{"EndThenHome",
                Entry::F10,
                {{Down, ""}, {VK_END, ""}, {VK_HOME, ""}, {Ret, ""}},
                ID_NEW},
        KeyCase{"End", Entry::F10, {{Down, ""}, {VK_END, ""}, {Ret, ""}}, ID_EXIT},
        KeyCase{"RightOpensTheNeighbourWhenOpen",
                Entry::Alt,
                {{Down, ""}, {VK_RIGHT, ""}, {Ret, ""}, {VK_LEFT, ""}, {Ret, ""}},
                ID_NEW},
        KeyCase{"RightWrapsAlongTheBar",
                Entry::Alt,
                {{VK_RIGHT, ""}, {VK_RIGHT, ""}, {Down, ""}, {Ret, ""}},
                ID_NEW},
        KeyCase{"EscapeTwiceLeaves", Entry::F10, {{Down, ""}, {Esc, ""}, {Esc, ""}}, std::nullopt},
        KeyCase{"F10AgainLeaves", Entry::F10, {{VK_F10, ""}}, std::nullopt},
        KeyCase{"AltAgainLeaves", Entry::Alt, {{VK_MENU, ""}}, std::nullopt},
        KeyCase{"AltAndALetterOpensThatMenu", Entry::AltF, {{'E', "e"}}, ID_EXIT},
        KeyCase{"AGreyedLetterOnlyHighlights",
                Entry::AltF,
                {{'O', "o"}, {Down, ""}, {Ret, ""}},
                ID_EXIT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBarLoop, KeysTypedAheadOfTheLoopDriveIt) {
    make_owner(true);
    // All queued before the loop starts: they are the menu's, not the window's.
    screen().type_key(VK_F10);
    screen().type_key(VK_DOWN);
    screen().type_key(VK_END);
    screen().type_key(VK_RETURN);
    EXPECT_TRUE(drain());
    auto commands = all(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wparam, MAKEWPARAM(ID_EXIT, 0));
    // Down, End and Return were queued before the loop existed, yet none of them reaches the
    // window as a key message.
    EXPECT_EQ(count(WM_KEYDOWN), 0);
}

TEST_F(MenuBarLoop, QuitDuringTheLoopEndsItAndIsPostedAgain) {
    make_owner(true);
    screen().click(bar_point("File"));
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        // The loop meets the quit while it is pumping messages. It must close the menu and post
        // the quit again with the same code, 7, or the program's outer loop would never learn of
        // it.
        PostQuitMessage(7);
    });
    EXPECT_FALSE(drain());  // the quit came back out
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_EQ(screen().grabbed(), 0u);
    EXPECT_EQ(count(WM_EXITMENULOOP), 1);
    MSG msg;
    // PM_REMOVE also takes the quit off the queue, so the drain below can deliver the click.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // Input goes to the window again.
    screen().click(client_point(m_owner, 40, 40));
    drain();
    EXPECT_EQ(count(WM_LBUTTONDOWN), 1);
}

TEST_F(MenuBarLoop, OwnerDestroyedDuringTheLoopEndsItCleanly) {
    // Counted before the owner is made, so the same number at the end means that the owner and any
    // window made for the menu are gone.
    std::size_t windows = window_system::live_window_count();
    HWND hwnd = make_owner(true);
    screen().click(bar_point("File"));
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        // Posted, not sent, so the menu loop itself dispatches the close and the owner disappears
        // underneath it. The loop must not touch the owner afterwards.
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(drain());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(live_menu_surfaces(), 0u);
    EXPECT_EQ(screen().grabbed(), 0u);
    EXPECT_EQ(window_system::live_window_count(), windows);
    // The bar and its submenus go away together with the window they belong to.
    EXPECT_EQ(window_system::live_menu_count(), 0u);
}

TEST_F(MenuBarLoop, RefusedGrabOpensNothing) {
    make_owner(true);
    screen().refuse_grabs(true);
    screen().click(bar_point("File"));
    EXPECT_TRUE(drain());
    EXPECT_EQ(live_menu_surfaces(), 0u);
    // Whether the loop starts at all without a grab is left open; the two notices only have to
    // balance, so the owner never waits for an exit that does not come.
    EXPECT_EQ(count(WM_ENTERMENULOOP), count(WM_EXITMENULOOP));
    EXPECT_EQ(count(WM_INITMENUPOPUP), 0);
    EXPECT_EQ(colour_of(frame(), "File"), c::FaceText);
}
