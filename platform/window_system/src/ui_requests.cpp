#include "menu_loop.h"
#include "message_box.h"
#include "message_queue.h"
#include "modal_ui.h"
#include "system_access.h"
#include "system_state.h"
#include "ui_nodes.h"
#include "ui_observers.h"
#include "window_objects.h"
#include "window_system/ui_model.h"

// The way in from outside: each request becomes what the keyboard would have
// produced, taken by whichever loop runs next.
namespace window_system {

namespace {

using Kind = ui::NodeId::Kind;

// The message itself is an empty WM_NULL; the request travels in the attached input. A null menu
// with an index means an item of the bar, and -1 means no item.
void queue_request(HWND to, Input::Request request, HMENU menu, int index) {
    QueuedMessage q;
    q.msg = MSG{to, WM_NULL, 0, 0, 0, {}};
    q.has_input = true;
    q.input.kind = Input::Kind::Request;
    q.input.request = request;
    q.input.target_menu = menu;
    q.input.target_index = index;
    post_input(std::move(q));
}

bool menu_is_open(const MenuSession& s, HMENU menu) {
    for (const OpenMenu& o : s.open)
        if (o.menu == menu) return true;
    return false;
}

// Opens the bar's drop-down of menu if no loop runs, as Alt with its key
// would; false when neither a loop nor the bar can take it.
bool reach_menu(HMENU menu, bool open, HWND& owner) {
    const MenuSession* s = state().modal.menu.get();
    int title = -1;
    HWND bar_window = bar_owner_of(menu, &title);
    if (s) {
        owner = s->owner;
        // With a loop running nothing is posted: this only tells whether the loop can get to the
        // menu, either open already or on the bar of the loop's owner.
        return menu_is_open(*s, menu) || (bar_window == s->owner && s->bar);
    }
    if (!bar_window || !IsWindowEnabled(bar_window) || !IsWindowVisible(bar_window)) return false;
    owner = bar_window;
    return PostMessageA(bar_window, WM_SYSCOMMAND, SC_KEYMENU, bar_request(title, open)) != FALSE;
}

bool item_request(const ui::NodeId& item, Input::Request request) {
    if (item.kind != Kind::MenuItem) return false;
    HMENU menu = reinterpret_cast<HMENU>(item.handle);
    Menu* m = find_menu(menu);
    if (!m || item.index < 0 || item.index >= static_cast<int>(m->items.size())) return false;
    if (m->window) {
        // A title of the bar itself.
        const MenuSession* s = state().modal.menu.get();
        if (!s) {
            if (!IsWindowEnabled(m->window)) return false;
            // The order matters: the first message starts the menu loop that then takes the
            // request. If it can't be posted, && skips the request and the result is false.
            return PostMessageA(m->window, WM_SYSCOMMAND, SC_KEYMENU,
                                bar_request(item.index, false)) &&
                   (queue_request(m->window, request, nullptr, item.index), true);
        }
        // A loop that belongs to another window can't reach this bar.
        if (s->owner != m->window) return false;
        queue_request(s->owner, request, nullptr, item.index);
        return true;
    }
    HWND owner = nullptr;
    // The drop-down has to be open before one of its items can be reached, hence true, unlike for
    // a title above.
    if (!reach_menu(menu, true, owner)) return false;
    queue_request(owner, request, menu, item.index);
    return true;
}

}  // namespace

}  // namespace window_system

namespace window_system::ui {

bool open_menu(const NodeId& menu) {
    if (ui_telling()) return false;
    if (menu.kind != Kind::Menu || !find_menu(reinterpret_cast<HMENU>(menu.handle))) return false;
    HWND owner = nullptr;
    HMENU handle = reinterpret_cast<HMENU>(menu.handle);
    // Read before reach_menu. Without a loop the message posted there already asks for the menu to
    // open; with one reach_menu only checks, so the OpenMenu request has to be queued separately.
    bool had_loop = state().modal.menu != nullptr;
    if (!reach_menu(handle, true, owner)) return false;
    if (had_loop) queue_request(owner, Input::Request::OpenMenu, handle, -1);
    return true;
}

bool highlight(const NodeId& item) {
    if (ui_telling()) return false;
    return item_request(item, Input::Request::Highlight);
}

bool choose(const NodeId& item) {
    if (ui_telling()) return false;
    return item_request(item, Input::Request::Choose);
}

bool press_button(const NodeId& button) {
    if (ui_telling()) return false;
    if (button.kind != Kind::BoxButton) return false;
    HWND hwnd = reinterpret_cast<HWND>(button.handle);
    MessageBoxModel* box = find_box(hwnd);
    if (!box || button.index < 0 || button.index >= static_cast<int>(box->layout.buttons.size()))
        return false;
    // The index is a position in the layout, while the box expects the button's id: index 1 in a
    // box whose second button has IDNO posts IDNO.
    return PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(box->layout.buttons[button.index].id, 0), 0) !=
           FALSE;
}

bool cancel() {
    if (ui_telling()) return false;
    SystemState& s = state();
    // An open menu is cancelled before any box, so a box below it stays and needs a second call.
    // Of several boxes, the last in the list gets the IDCANCEL.
    if (s.modal.menu) {
        queue_request(s.modal.menu->owner, Input::Request::Cancel, nullptr, -1);
        return true;
    }
    if (s.modal.boxes.empty()) return false;
    return PostMessageA(s.modal.boxes.back()->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0) !=
           FALSE;
}

}  // namespace window_system::ui
