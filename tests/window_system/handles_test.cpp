/*
 * Checks that a handle stops working once its object is gone, even when a new object takes its
 * place, and that a full table refuses rather than overwrites. The first tests use HandleTable
 * directly; the Handles tests see the same rules through window and menu calls and their last
 * error.
 */
#include <gtest/gtest.h>

#include "../../platform/window_system/src/handle_table.h"
#include "headless_session.h"
#include "test_window.h"

using window_system::HandleTable;

TEST(HandleTable, FreedHandleNeverNamesTheObjectThatReusesItsSlot) {
    HandleTable<int> table(4);
    auto first = table.insert(std::make_unique<int>(1));
    ASSERT_NE(first, 0u);
    table.remove(first);
    auto second = table.insert(std::make_unique<int>(2));
    EXPECT_NE(second, first);
    EXPECT_EQ(table.find(first), nullptr);
    ASSERT_NE(table.find(second), nullptr);
    EXPECT_EQ(*table.find(second), 2);
    EXPECT_EQ(table.remove(first), nullptr);  // a stale handle frees nothing
    EXPECT_EQ(table.live(), 1u);
}

TEST(HandleTable, FullTableRefusesAndGarbageHandlesFindNothing) {
    HandleTable<int> table(2);
    EXPECT_NE(table.insert(std::make_unique<int>(1)), 0u);
    EXPECT_NE(table.insert(std::make_unique<int>(2)), 0u);
    EXPECT_EQ(table.insert(std::make_unique<int>(3)), 0u);
    // Zero, all low bits set, all bits set and an arbitrary value: find must answer null for each
    // of them.
    for (std::uintptr_t junk : {std::uintptr_t{0}, std::uintptr_t{0xFFFF}, ~std::uintptr_t{0},
                                std::uintptr_t{0x12345678}})
        EXPECT_EQ(table.find(junk), nullptr) << junk;
}

using Handles = HeadlessSession;

TEST_F(Handles, DestroyedWindowAndMenuHandlesStayInvalid) {
    HWND first = make_frame();
    ASSERT_TRUE(IsWindow(first));
    DestroyWindow(first);
    EXPECT_FALSE(IsWindow(first));
    HWND second = make_frame();
    EXPECT_NE(second, first);
    EXPECT_FALSE(ShowWindow(first, SW_SHOW));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The stale handle must not have shown the new window either.
    EXPECT_FALSE(IsWindowVisible(second));

    HMENU menu = CreatePopupMenu();
    DestroyMenu(menu);
    HMENU again = CreatePopupMenu();
    EXPECT_NE(again, menu);
    EXPECT_FALSE(AppendMenuA(menu, MF_STRING, 1, "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_EQ(GetMenuItemCount(again), 0);
}

TEST_F(Handles, MenuTableHasALimitAndFailsCleanly) {
    std::vector<HMENU> menus;
    for (;;) {
        HMENU m = CreatePopupMenu();
        if (!m) break;
        menus.push_back(m);
        // Ends the test if the table never fills, instead of looping until memory runs out.
        ASSERT_LT(menus.size(), 100000u);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_SYSTEM_RESOURCES);
    // Equality also requires that no menu was alive before the loop began.
    EXPECT_EQ(window_system::live_menu_count(), menus.size());
    // Freeing one menu must make room for exactly the kind of call that just failed.
    DestroyMenu(menus.back());
    EXPECT_NE(CreatePopupMenu(), nullptr);
}
