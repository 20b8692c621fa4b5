/*
 * Checks the menu functions without running a menu: building, querying and greying items, refusing
 * bad arguments, and the effect of a bar on its window. The first two tests work on handles alone;
 * the last attaches a bar to a frame and reads the result from the headless screen.
 */
#include <gtest/gtest.h>

#include "display/colours.h"
#include "headless_session.h"
#include "test_window.h"

using Menus = HeadlessSession;

TEST_F(Menus, BuildQueryAndEnable) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU help = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File"));
    ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "Help"));
    ASSERT_TRUE(AppendMenuA(file, MF_STRING, 2002, "New"));
    ASSERT_TRUE(AppendMenuA(file, MF_STRING, 2004, "Exit"));
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetSubMenu(bar, 1), help);
    EXPECT_EQ(GetMenuItemCount(help), 0);
    // An item that opens a drop-down has no command id and answers -1.
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemID(file, 1), 2004u);
    char text[16];
    // The length returned leaves out the terminating null.
    EXPECT_EQ(GetMenuStringA(file, 2002, text, sizeof text, MF_BYCOMMAND), 3);
    EXPECT_STREQ(text, "New");
    // For an item with a drop-down, the number of entries sits above the low byte: 2 << 8 is
    // 0x200, and MF_POPUP (0x10) makes it 0x210.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), (2u << 8) | MF_POPUP);

    // By command reaches into drop-downs; the previous state comes back.
    EXPECT_EQ(EnableMenuItem(bar, 2004, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_GRAYED | MF_DISABLED);
    // The return value is the state before the call, so the greying done through the bar is seen
    // here.
    EXPECT_EQ(EnableMenuItem(file, 1, MF_BYPOSITION | MF_ENABLED), MF_GRAYED | MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(file, 9, MF_BYPOSITION), static_cast<UINT>(-1));
    EXPECT_EQ(EnableMenuItem(file, 2003, MF_BYCOMMAND), static_cast<UINT>(-1));

    // Destroying the bar takes the attached drop-downs with it.
    ASSERT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(help));
    EXPECT_EQ(window_system::live_menu_count(), 0u);
}

TEST_F(Menus, BadArgumentsFailWithoutHarm) {
    HMENU m = CreatePopupMenu();
    EXPECT_FALSE(AppendMenuA(m, MF_POPUP, 0x999999, "Broken"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    // A menu inside itself would send any walk through its drop-downs round for ever.
    EXPECT_FALSE(AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(m), "Self"));
    EXPECT_FALSE(AppendMenuA(m, 0x80000000u, 1, "Unknown flag"));
    EXPECT_EQ(GetMenuItemCount(m), 0);
    EXPECT_TRUE(AppendMenuA(m, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuA(m, MF_STRING, 5, nullptr));
    EXPECT_EQ(GetMenuItemCount(m), 2);
    EXPECT_FALSE(DestroyMenu(reinterpret_cast<HMENU>(0x5555)));
    // An unknown handle gives -1, which sets it apart from an empty menu with 0.
    EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(0x5555)), -1);
}

TEST_F(Menus, AttachedBarIsPaintedAndShrinksTheClientArea) {
    HWND hwnd = make_frame();
    RECT before;
    GetClientRect(hwnd, &before);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Help");
    ASSERT_TRUE(SetMenu(hwnd, bar));
    EXPECT_EQ(GetMenu(hwnd), bar);
    RECT after;
    GetClientRect(hwnd, &after);
    // A client rectangle starts at 0, so its bottom is the height. The bar takes its space as soon
    // as it is set, before the window is shown.
    EXPECT_EQ(before.bottom - after.bottom, screen().metrics().menu_bar_height);
    ShowWindow(hwnd, SW_SHOW);
    drain();
    auto* s = surface_of(hwnd);
    // The ampersand in "&File" marks the access key and is not drawn, so the text to look for is
    // "File".
    auto f = screen().find_text(s->id, "File");
    auto h = screen().find_text(s->id, "Help");
    ASSERT_TRUE(f && h);
    EXPECT_LT(f->rect.left, h->rect.left);
    EXPECT_EQ(f->colour, display::colour::FaceText);
    EXPECT_EQ(h->colour, display::colour::GrayText);
}
