#include "window_system/ui_model.h"

#include "display/backend.h"
#include "menu_items.h"
#include "message_box.h"
#include "modal_ui.h"
#include "non_client.h"
#include "rects.h"
#include "system_access.h"
#include "system_state.h"
#include "ui_nodes.h"
#include "window_objects.h"

namespace window_system {

namespace {

using Kind = ui::NodeId::Kind;

HWND hwnd_of(const ui::NodeId& id) {
    return reinterpret_cast<HWND>(id.handle);
}

HMENU hmenu_of(const ui::NodeId& id) {
    return reinterpret_cast<HMENU>(id.handle);
}

// The rectangle counts from the window's corner, not from its client area. With the window at
// (100, 50), a left edge of 8 and a top of 30 land at 108 and 80.
display::Rect on_screen(const Window& w, const RECT& window_relative) {
    return to_display(window_relative).offset(w.rect.left, w.rect.top);
}

// Only the window's own style bit and minimized flag are looked at, not those of a parent.
bool showing(const Window& w) {
    return (w.style & WS_VISIBLE) && !w.minimized;
}

// The result points into the session's list of open menus, so it must not be kept across anything
// that opens or closes a menu.
const OpenMenu* open_menu_of(HMENU menu) {
    const MenuSession* s = state().modal.menu.get();
    if (!s) return nullptr;
    for (const OpenMenu& o : s->open)
        if (o.menu == menu) return &o;
    return nullptr;
}

// Only the first open menu can be the popup itself; a menu opened after it in the same session
// does not count.
bool is_popup_now(HMENU menu) {
    const MenuSession* s = state().modal.menu.get();
    return s && s->popup() && !s->open.empty() && s->open.front().menu == menu;
}

// Where the keyboard is while a menu loop runs: the innermost highlight, an
// item of an open menu or else the bar's title; in a popup with nothing
// highlighted, the popup's menu.
ui::NodeId menu_focus(const MenuSession& s) {
    // The list runs from the outermost open menu to the innermost, so the search goes backwards
    // and stops at the first highlight.
    for (auto o = s.open.rbegin(); o != s.open.rend(); ++o)
        if (o->highlighted >= 0) return item_node(o->menu, o->highlighted);
    // A popup with nothing highlighted: the keyboard is in the menu itself.
    if (s.popup() && !s.open.empty()) return menu_node(s.open.front().menu);
    if (!s.bar || s.bar->item < 0) return {};
    Menu* bar = find_menu(s.bar->bar);
    // The menu may have lost items since the title was selected, so the position is checked again
    // before it is used.
    if (!bar || s.bar->item >= static_cast<int>(bar->items.size())) return {};
    const MenuItem& title = bar->items[s.bar->item];
    // A title with a drop-down is known by its menu's id and a plain command by its item id.
    // describe_bar lists its children by the same rule; if the two differed, the focus would name
    // a node the tree doesn't hold.
    return (title.flags & MF_POPUP) ? menu_node(title.submenu) : item_node(s.bar->bar, s.bar->item);
}

bool has_menu_focus(const ui::NodeId& id) {
    const MenuSession* s = state().modal.menu.get();
    return s && menu_focus(*s) == id;
}

// A popup takes the activation from its owner while it is open, as a reader
// expects of a window the keyboard is in.
bool popup_open() {
    const MenuSession* s = state().modal.menu.get();
    return s && s->popup() && !s->open.empty();
}

// No parent is set here, so a window's node has an empty parent id. Extents are filled in only
// while the window is showing.
std::optional<ui::Node> describe_window(const Window& w) {
    SystemState& s = state();
    ui::Node n;
    n.id = window_node(w.handle);
    MessageBoxModel* box = find_box(w.handle);
    bool dialog = w.role == display::SurfaceRole::Dialog;
    n.role = dialog ? ui::Role::Dialog : ui::Role::Frame;
    n.name = w.text;
    if (!(w.style & WS_DISABLED)) n.states |= ui::states::Enabled;
    if (showing(w)) {
        n.states |= ui::states::Showing;
        n.extents = to_display(w.rect);
    }
    // describe_popup marks the popup Active, so the owner gives the state up meanwhile and the
    // activation has a single holder.
    if (s.active == w.handle && !popup_open()) n.states |= ui::states::Active;
    // While a menu is open the keyboard is the menu's.
    if (s.focus == w.handle && !s.modal.menu) n.states |= ui::states::Focused;
    if (dialog) n.states |= ui::states::Modal;
    if (w.style & WS_THICKFRAME) n.states |= ui::states::Resizable;
    // A message box shows its text and buttons as children in place of a menu bar. Otherwise a bar
    // is listed only if the menu still exists and the window is no WS_CHILD.
    if (box) {
        n.children.push_back(ui::NodeId{Kind::BoxText, n.id.handle, 0});
        for (std::size_t i = 0; i < box->layout.buttons.size(); ++i)
            n.children.push_back(ui::NodeId{Kind::BoxButton, n.id.handle, static_cast<int>(i)});
    } else if (find_menu(w.menu) && !(w.style & WS_CHILD)) {
        n.children.push_back(bar_node(w.handle));
    }
    return n;
}

std::optional<ui::Node> describe_bar(const Window& w) {
    Menu* bar = find_menu(w.menu);
    if (!bar) return std::nullopt;
    ui::Node n;
    n.id = bar_node(w.handle);
    n.parent = window_node(w.handle);
    n.role = ui::Role::MenuBar;
    n.states = ui::states::Enabled;
    NonClientLayout l = layout_non_client(w);
    // A bar that isn't laid out or whose window is hidden still gets a node with its children, but
    // without Showing or extents.
    if (showing(w) && l.has_menu_bar) {
        n.states |= ui::states::Showing;
        n.extents = on_screen(w, l.menu_bar);
    }
    for (std::size_t i = 0; i < bar->items.size(); ++i) {
        const MenuItem& item = bar->items[i];
        // Separators are left out, yet the count goes on, so an item's index stays its position in
        // the menu. With a command, a separator and a command, the ids carry 0 and 2.
        if (is_separator(item)) continue;
        n.children.push_back((item.flags & MF_POPUP) ? menu_node(item.submenu)
                                                     : item_node(w.menu, static_cast<int>(i)));
    }
    return n;
}

// A menu is described in one of three ways: as a title's drop-down, with the title's name, key and
// place; as the open popup, below the popup's window; or as neither, with no parent and no name.
std::optional<ui::Node> describe_menu(HMENU handle) {
    Menu* m = find_menu(handle);
    if (!m) return std::nullopt;
    ui::Node n;
    n.id = menu_node(handle);
    n.role = ui::Role::Menu;
    n.states = ui::states::Enabled;
    int title = -1;
    HWND owner = bar_owner_of(handle, &title);
    if (Window* w = find_window(owner)) {
        // The bar and the position need no check here: bar_owner_of has just found the title in
        // this very menu.
        Menu* bar = find_menu(w->menu);
        const MenuItem& item = bar->items[title];
        n.parent = bar_node(owner);
        n.name = menu_label(item.text);
        n.access_key = menu_mnemonic(item.text);
        // The drop-down takes its enabled state from the title, so a greyed title disables the
        // menu's node.
        if (is_greyed(item)) n.states &= ~ui::states::Enabled;
        const MenuSession* s = state().modal.menu.get();
        // The session has to belong to this window as well; otherwise the title at the same
        // position on another window's bar would be marked too.
        if (s && s->owner == owner && s->bar && s->bar->item == title)
            n.states |= ui::states::Highlighted;
        if (has_menu_focus(n.id)) n.states |= ui::states::Focused;
        std::vector<RECT> titles = layout_menu_bar(*w, layout_non_client(*w));
        // The layout may hold fewer rectangles than the bar has items; a title without one is not
        // marked as showing.
        if (showing(*w) && title < static_cast<int>(titles.size())) {
            n.states |= ui::states::Showing;
            n.extents = on_screen(*w, titles[title]);
        }
    } else if (is_popup_now(handle)) {
        n.parent = popup_node(handle);
        if (has_menu_focus(n.id)) n.states |= ui::states::Focused;
    }
    // This has to follow the choice of the parent above, since the extents depend on whether the
    // parent is a popup.
    if (const OpenMenu* o = open_menu_of(handle)) {
        n.states |= ui::states::Expanded | ui::states::Showing;
        // A drop-down keeps its title's place; a popup is where it shows.
        if (n.parent.kind == Kind::Popup) n.extents = o->rect;
    }
    for (std::size_t i = 0; i < m->items.size(); ++i)
        if (!is_separator(m->items[i]))
            n.children.push_back(item_node(handle, static_cast<int>(i)));
    return n;
}

std::optional<ui::Node> describe_item(HMENU handle, int index) {
    Menu* m = find_menu(handle);
    // An index can be out of date when the menu has shrunk since the id was made; such an id
    // describes nothing.
    if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return std::nullopt;
    const MenuItem& item = m->items[index];
    ui::Node n;
    n.id = item_node(handle, index);
    n.role = ui::Role::MenuItem;
    n.name = menu_label(item.text);
    n.access_key = menu_mnemonic(item.text);
    if (!is_greyed(item)) n.states |= ui::states::Enabled;
    // A menu with a window set is a bar, so its items take their rectangles from the bar's layout
    // and their highlight from the session's bar position, not from an open menu.
    if (HWND owner = m->window) {
        // A command right on the bar.
        n.parent = bar_node(owner);
        if (Window* w = find_window(owner)) {
            std::vector<RECT> titles = layout_menu_bar(*w, layout_non_client(*w));
            if (showing(*w) && index < static_cast<int>(titles.size())) {
                n.states |= ui::states::Showing;
                n.extents = on_screen(*w, titles[index]);
            }
            const MenuSession* s = state().modal.menu.get();
            if (s && s->owner == owner && s->bar && s->bar->item == index)
                n.states |= ui::states::Highlighted;
            if (has_menu_focus(n.id)) n.states |= ui::states::Focused;
        }
        return n;
    }
    n.parent = menu_node(handle);
    // Items of a closed menu are still described, with name, key and enabled state, but without
    // Showing or extents.
    if (const OpenMenu* o = open_menu_of(handle)) {
        n.states |= ui::states::Showing;
        if (index < static_cast<int>(o->geometry.items.size()))
            n.extents = o->geometry.items[index].offset(o->rect.left, o->rect.top);
        if (o->highlighted == index) n.states |= ui::states::Highlighted;
        if (has_menu_focus(n.id)) n.states |= ui::states::Focused;
    }
    return n;
}

// The popup's window: active while it is open, as a reader expects of a
// window the keyboard is in; the menu is its one child.
std::optional<ui::Node> describe_popup(HMENU handle) {
    const OpenMenu* o = open_menu_of(handle);
    // Being open is not enough: a drop-down of a bar is open too, but has no popup window of its
    // own.
    if (!o || !is_popup_now(handle)) return std::nullopt;
    ui::Node n;
    n.id = popup_node(handle);
    n.role = ui::Role::PopupMenu;
    n.states = ui::states::Enabled | ui::states::Showing | ui::states::Active;
    n.extents = o->rect;
    n.children.push_back(menu_node(handle));
    return n;
}

std::optional<ui::Node> describe_box_part(const ui::NodeId& id) {
    Window* w = find_window(hwnd_of(id));
    MessageBoxModel* box = w ? find_box(w->handle) : nullptr;
    if (!box) return std::nullopt;
    NonClientLayout l = layout_non_client(*w);
    // The box's line origins and button rectangles count from the client area, so this corner is
    // added to each. A window at left 200 whose client area starts at 4 puts a button at 10 on
    // 214.
    display::Point client{w->rect.left + l.client.left, w->rect.top + l.client.top};
    ui::Node n;
    n.id = id;
    n.parent = window_node(w->handle);
    n.states = ui::states::Enabled;
    if (showing(*w)) n.states |= ui::states::Showing;
    if (id.kind == Kind::BoxText) {
        n.role = ui::Role::Text;
        display::Rect extents;
        for (std::size_t i = 0; i < box->layout.lines.size(); ++i) {
            // The lines are joined by a newline between them, none at the end, so two lines make
            // one name with one break.
            if (i) n.name += '\n';
            n.name += box->layout.lines[i];
            // A line without an origin is placed at the client corner, and without a back end its
            // size is empty; the name is complete either way.
            POINT at = i < box->layout.line_origins.size() ? box->layout.line_origins[i] : POINT{};
            display::Size size =
                backend() ? backend()->measure_text(box->layout.lines[i]) : display::Size{};
            extents =
                extents.unite(display::Rect::from_size({client.x + at.x, client.y + at.y}, size));
        }
        if (showing(*w)) n.extents = extents;
        return n;
    }
    if (id.index < 0 || id.index >= static_cast<int>(box->layout.buttons.size()))
        return std::nullopt;
    const MessageBoxButton& b = box->layout.buttons[id.index];
    n.role = ui::Role::Button;
    n.name = b.label;
    if (showing(*w)) n.extents = to_display(b.rect).offset(client.x, client.y);
    // The box's own focused button gets Default even while its window lacks the focus; Focused
    // also needs the window to hold it and no menu to be open.
    if (box->focused == id.index) {
        n.states |= ui::states::Default;
        if (state().focus == w->handle && !state().modal.menu) n.states |= ui::states::Focused;
    }
    return n;
}

}  // namespace

HWND bar_owner_of(HMENU menu, int* index) {
    HWND found = nullptr;
    state().windows.for_each([&](std::uintptr_t h, const Window& w) {
        Menu* bar = find_menu(w.menu);
        // for_each visits the remaining windows even after a hit, so this test keeps the first
        // match. index is written only on a hit and otherwise keeps the caller's value.
        if (found || !bar) return;
        for (std::size_t i = 0; i < bar->items.size(); ++i)
            if ((bar->items[i].flags & MF_POPUP) && bar->items[i].submenu == menu) {
                found = reinterpret_cast<HWND>(h);
                if (index) *index = static_cast<int>(i);
                return;
            }
    });
    return found;
}

ui::NodeId window_node(HWND hwnd) {
    return {Kind::Window, reinterpret_cast<std::uintptr_t>(hwnd), 0};
}

// A window and its bar share one handle and index, so only the kind tells their ids apart.
ui::NodeId bar_node(HWND hwnd) {
    return {Kind::MenuBar, reinterpret_cast<std::uintptr_t>(hwnd), 0};
}

ui::NodeId menu_node(HMENU menu) {
    return {Kind::Menu, reinterpret_cast<std::uintptr_t>(menu), 0};
}

ui::NodeId popup_node(HMENU menu) {
    return {Kind::Popup, reinterpret_cast<std::uintptr_t>(menu), 0};
}

ui::NodeId item_node(HMENU menu, int index) {
    return {Kind::MenuItem, reinterpret_cast<std::uintptr_t>(menu), index};
}

}  // namespace window_system

namespace window_system::ui {

std::vector<NodeId> top_levels() {
    std::vector<NodeId> out;
    state().windows.for_each([&](std::uintptr_t h, const Window& w) {
        if (!(w.style & WS_CHILD)) out.push_back(window_node(reinterpret_cast<HWND>(h)));
    });
    // The popup comes after the windows, so it is the last top-level in the snapshot.
    if (const MenuSession* s = state().modal.menu.get(); s && s->popup() && !s->open.empty())
        out.push_back(popup_node(s->open.front().menu));
    return out;
}

// Reads the live state on each call, so an id whose window, menu or item has gone gives an empty
// result.
std::optional<Node> describe(const NodeId& id) {
    switch (id.kind) {
        case Kind::None:
            return std::nullopt;
        case Kind::Window:
            if (Window* w = find_window(hwnd_of(id))) return describe_window(*w);
            return std::nullopt;
        case Kind::MenuBar:
            if (Window* w = find_window(hwnd_of(id))) return describe_bar(*w);
            return std::nullopt;
        case Kind::Menu:
            return describe_menu(hmenu_of(id));
        case Kind::MenuItem:
            return describe_item(hmenu_of(id), id.index);
        case Kind::BoxText:
        case Kind::BoxButton:
            return describe_box_part(id);
        case Kind::Popup:
            return describe_popup(hmenu_of(id));
    }
    return std::nullopt;
}

Snapshot snapshot() {
    Snapshot out;
    out.top_levels = top_levels();
    // The stack is filled in reverse so that the first entry is popped first. For top-levels A and
    // B, A is taken, its children go on top of B, and B waits until they are done.
    std::vector<NodeId> pending(out.top_levels.rbegin(), out.top_levels.rend());
    // Depth first, each node before its children; the bound only guards a
    // bad child link.
    while (!pending.empty() && out.nodes.size() < 4096) {
        NodeId id = pending.back();
        pending.pop_back();
        std::optional<Node> node = describe(id);
        // An id that can't be described is skipped, though its parent's list of children still
        // holds it.
        if (!node) continue;
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
        out.nodes.push_back(std::move(*node));
    }
    return out;
}

}  // namespace window_system::ui
