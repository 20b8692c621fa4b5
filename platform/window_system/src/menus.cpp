/*
 * Keeps menus in a table in the shared state and implements the calls that build, search, change
 * and destroy them. A menu's handle is its key in that table, and an item names its drop-down by
 * handle, so the drop-down must exist before it is attached and may be gone while the item still
 * names it. Calls that take a position or a command id resolve it through one search helper, then
 * work on the menu that holds the item. Inserting, removing or enabling items marks the windows
 * whose bar shows the changed menu, and the painting comes later.
 */
#include <algorithm>
#include <cstring>

#include "system_access.h"
#include "system_state.h"
#include "window_internals.h"
#include "window_objects.h"

namespace window_system {
namespace {

HMENU make_menu(bool popup) {
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    // The raw pointer is taken first because the table owns the menu after the move, and the
    // handle to store in it is known only once insert returns.
    Menu* raw = m.get();
    std::uintptr_t h = state().menus.insert(std::move(m));
    if (!h) {
        set_error(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    raw->handle = reinterpret_cast<HMENU>(h);
    return raw->handle;
}

// Depth-first search through the drop-downs; a menu counts as containing itself. The depth limit
// ends the walk if the nesting loops or runs very deep, and the answer is then false.
bool contains_menu(HMENU root, HMENU wanted, int depth = 0) {
    if (root == wanted) return true;
    Menu* m = find_menu(root);
    if (!m || depth > 64) return false;
    for (const MenuItem& i : m->items)
        if ((i.flags & MF_POPUP) && contains_menu(i.submenu, wanted, depth + 1)) return true;
    return false;
}

// The menu and index an item lives at, by position or by command (searching
// drop-downs too, as the system does).
bool locate(HMENU menu, UINT which, UINT flags, Menu*& owner, std::size_t& index, int depth = 0) {
    Menu* m = find_menu(menu);
    if (!m || depth > 64) return false;
    // A position refers to this menu alone and never descends. When nothing is found, owner and
    // index keep the values the caller gave them.
    if (flags & MF_BYPOSITION) {
        if (which >= m->items.size()) return false;
        owner = m;
        index = which;
        return true;
    }
    // This menu's own items are tried before any drop-down, so with duplicate ids the one nearest
    // the root wins. Items that open a drop-down are skipped, so they can be found by position
    // only.
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& item = m->items[i];
        if (!(item.flags & MF_POPUP) && item.id == which) {
            owner = m;
            index = i;
            return true;
        }
    }
    for (const MenuItem& item : m->items)
        if ((item.flags & MF_POPUP) && locate(item.submenu, which, flags, owner, index, depth + 1))
            return true;
    return false;
}

void redraw_bar_of(Menu* m) {
    if (!m) return;
    // Any window whose bar holds this menu repaints its bar.
    state().windows.for_each([&](std::uintptr_t, const Window& w) {
        // Only a window's own menu handle is compared, so a change inside a drop-down marks no
        // window unless that menu is also a bar.
        if (w.menu == m->handle) const_cast<Window&>(w).frame_pending = true;
    });
}

// Fills an item from the caller's arguments, or sets the error and returns false. The item may be
// half filled by then, so callers must drop it.
bool make_item(UINT flags, UINT_PTR id_or_popup, LPCSTR text, HMENU into, MenuItem& item) {
    constexpr UINT known = MF_GRAYED | MF_DISABLED | MF_BITMAP | MF_CHECKED | MF_POPUP |
                           MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE | MF_OWNERDRAW |
                           MF_BYPOSITION | MF_SEPARATOR | MF_DEFAULT | MF_RIGHTJUSTIFY;
    if (flags & ~known) {
        set_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    // MF_BYPOSITION says how to read the position argument and is no property of the item, so it
    // is not stored.
    item.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) {
        HMENU sub = reinterpret_cast<HMENU>(id_or_popup);
        if (!find_menu(sub)) {
            set_error(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
        if (contains_menu(sub, into)) {
            // A menu inside itself would never end.
            set_error(ERROR_INVALID_PARAMETER);
            return false;
        }
        item.submenu = sub;
        item.id = id_or_popup;
    } else {
        // Command ids keep their low 16 bits: 0x12345 is stored as 0x2345, and a later search must
        // use that value.
        item.id = id_or_popup & 0xFFFF;
    }
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
    return true;
}

void destroy_menu(HMENU menu, int depth) {
    // Taking the menu out of the table before visiting its items means a drop-down reached twice
    // is simply not found the second time. The local pointer keeps the items alive during the
    // recursion.
    std::unique_ptr<Menu> m = state().menus.remove(reinterpret_cast<std::uintptr_t>(menu));
    if (!m || depth > 64) return;
    // The window may have been given another menu since, so its handle is cleared only if it still
    // names this one.
    if (m->window)
        if (Window* w = find_window(m->window); w && w->menu == menu) w->menu = nullptr;
    for (const MenuItem& item : m->items)
        if (item.flags & MF_POPUP) destroy_menu(item.submenu, depth + 1);
}

}  // namespace
}  // namespace window_system

using namespace window_system;

HMENU CreateMenu() {
    return make_menu(false);
}
HMENU CreatePopupMenu() {
    return make_menu(true);
}

BOOL DestroyMenu(HMENU menu) {
    if (!find_menu(menu)) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    destroy_menu(menu, 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    return find_menu(menu) != nullptr;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
    Menu* m = find_menu(menu);
    if (!m) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item;
    if (!make_item(flags, id_or_popup, text, menu, item)) return FALSE;
    // Appending is the default: it holds for position -1 and for a command id that is not found. A
    // position past the end is clamped, so 9 in a menu of three items gives 3.
    std::size_t at = m->items.size();
    if (position != static_cast<UINT>(-1)) {
        if (flags & MF_BYPOSITION) {
            at = std::min<std::size_t>(position, m->items.size());
        } else {
            Menu* owner = nullptr;
            std::size_t index = 0;
            if (locate(menu, position, MF_BYCOMMAND, owner, index)) {
                // The command may live in a drop-down; the new item then goes in front of it
                // there, not into the menu that was passed.
                m = owner;
                at = index;
            }
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    redraw_bar_of(m);
    return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
    return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, id_or_popup, text);
}

namespace {
// Takes an item out of its menu; the drop-down it opened, if any, is returned.
bool take_item(HMENU menu, UINT position, UINT flags, MenuItem& taken) {
    Menu* owner = nullptr;
    std::size_t index = 0;
    if (!find_menu(menu)) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    if (!locate(menu, position, flags, owner, index)) {
        set_error(ERROR_MENU_ITEM_NOT_FOUND);
        return false;
    }
    // Copied before the erase, so the caller can still read the flags and the drop-down's handle.
    taken = owner->items[index];
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    redraw_bar_of(owner);
    return true;
}
}  // namespace

// A drop-down the item opened stays alive and its handle stays valid; DeleteMenu destroys it as
// well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    MenuItem item;
    return take_item(menu, position, flags, item) ? TRUE : FALSE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    MenuItem item;
    if (!take_item(menu, position, flags, item)) return FALSE;
    if (item.flags & MF_POPUP) DestroyMenu(item.submenu);
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT which, UINT flags) {
    Menu* owner = nullptr;
    std::size_t index = 0;
    if (!find_menu(menu)) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return static_cast<UINT>(-1);
    }
    if (!locate(menu, which, flags, owner, index)) return static_cast<UINT>(-1);
    MenuItem& item = owner->items[index];
    // The result is the old state: enabling a grayed item returns MF_GRAYED. -1 means there was no
    // such item.
    UINT previous = item.flags & (MF_GRAYED | MF_DISABLED);
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (previous != (item.flags & (MF_GRAYED | MF_DISABLED))) redraw_bar_of(owner);
    return previous;
}

// Returns the old check state, MF_CHECKED or 0, or -1 when the item is not found. No bar is marked
// for repainting.
DWORD CheckMenuItem(HMENU menu, UINT which, UINT flags) {
    Menu* owner = nullptr;
    std::size_t index = 0;
    if (!locate(menu, which, flags, owner, index)) return static_cast<DWORD>(-1);
    MenuItem& item = owner->items[index];
    DWORD previous = item.flags & MF_CHECKED;
    item.flags = (item.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = find_menu(menu);
    if (!m) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = find_menu(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuItem& item = m->items[position];
    // An item that opens a drop-down has no command id; its id field holds the handle value, so -1
    // is returned as for a bad position.
    if (item.flags & MF_POPUP) return static_cast<UINT>(-1);
    return static_cast<UINT>(item.id);
}

UINT GetMenuState(HMENU menu, UINT which, UINT flags) {
    Menu* owner = nullptr;
    std::size_t index = 0;
    if (!locate(menu, which, flags, owner, index)) return static_cast<UINT>(-1);
    const MenuItem& item = owner->items[index];
    if (item.flags & MF_POPUP) {
        // The drop-down's item count goes above the low byte of flags: three items with only
        // MF_POPUP (0x10) set give 0x0310. A destroyed drop-down counts as -1, which is raised to
        // 0.
        int count = GetMenuItemCount(item.submenu);
        return (static_cast<UINT>(std::max(count, 0)) << 8) | (item.flags & 0xFF);
    }
    return item.flags;
}

int GetMenuStringA(HMENU menu, UINT which, LPSTR buffer, int size, UINT flags) {
    Menu* owner = nullptr;
    std::size_t index = 0;
    if (!locate(menu, which, flags, owner, index)) return 0;
    const std::string& text = owner->items[index].text;
    // Without a usable buffer the result is the full length, not counting the terminator.
    if (!buffer || size <= 0) return static_cast<int>(text.size());
    // One byte is kept for the terminator: "Open" with size 4 is cut to "Ope" and returns 3.
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = find_menu(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
    const MenuItem& item = m->items[position];
    // The item may still name a drop-down that was destroyed through its own handle, so the handle
    // is checked before it is given out.
    return (item.flags & MF_POPUP) && find_menu(item.submenu) ? item.submenu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (menu && !find_menu(menu)) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // The old menu is detached, not destroyed, and stays valid for its holder. Clearing it before
    // linking the new one keeps the link right when both are the same menu.
    if (Menu* old = find_menu(w->menu)) old->window = nullptr;
    w->menu = menu;
    if (Menu* m = find_menu(menu)) m->window = hwnd;
    // The client area changes size with the bar.
    RECT client;
    GetClientRect(hwnd, &client);
    SendMessageA(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(client.right, client.bottom));
    // The window procedure may destroy the window while handling WM_SIZE, so it is looked up again
    // before use.
    if ((w = find_window(hwnd))) invalidate_window(*w, nullptr, true, true);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A window can still name a menu that has been destroyed; null is returned then.
    return find_menu(w->menu) ? w->menu : nullptr;
}

HMENU GetSystemMenu(HWND hwnd, BOOL) {
    // The window menu is the desktop's own; there is no handle to give out.
    if (!find_window(hwnd)) set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->frame_pending = true;
    return TRUE;
}
