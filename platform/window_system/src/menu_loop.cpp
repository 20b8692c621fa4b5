/*
 * Runs the modal loops behind a menu bar, worked by mouse or keyboard, and behind a popup menu. An
 * entry point creates a MenuSession with begin(), which puts it in state().modal.menu, starts the
 * bar or popup, and pumps messages in run() until the session is done; close() and then finish()
 * follow. Input goes through feed(), which takes a snapshot of the menus, lets decide_menu_input()
 * choose the steps and applies them. The owner is told of progress with SendMessageA, and its
 * handlers may destroy windows or menus or end the loop. That is why handles are looked up again
 * and alive() is asked again after such calls.
 */
#include "menu_loop.h"

#include <string>

#include "display/backend.h"
#include "menu_decisions.h"
#include "menu_items.h"
#include "menu_layout.h"
#include "menu_painting.h"
#include "message_queue.h"
#include "modal_loop.h"
#include "modal_ui.h"
#include "non_client.h"
#include "rects.h"
#include "system_access.h"
#include "system_state.h"
#include "ui_nodes.h"
#include "ui_observers.h"
#include "window_objects.h"

namespace window_system {

namespace {

using Step = MenuStep::Kind;

// Compares addresses, because the slot may have been cleared or given to another session while
// this one is still held by a caller.
bool current(const MenuSession& s) {
    return state().modal.menu.get() == &s;
}

// What the session needs to go on: its place in the slot, a back end and an owner window. Ask
// again after anything that may run the owner's code.
bool alive(const MenuSession& s) {
    return current(s) && backend() && find_window(s.owner);
}

// The bar's titles in screen coordinates.
std::vector<display::Rect> bar_rects(const MenuSession& s) {
    std::vector<display::Rect> out;
    Window* w = find_window(s.owner);
    // Empty for a popup session or a vanished owner, so callers check an index against the size
    // before using it.
    if (!w || !s.bar) return out;
    // The bar layout is relative to the window's corner. A title at left 4 in a window at left 100
    // comes out at 104.
    for (const RECT& r : layout_menu_bar(*w, layout_non_client(*w)))
        out.push_back(to_display(r).offset(w->rect.left, w->rect.top));
    return out;
}

// Keeps the menu's order and count, so an index found in the facts can be used on the menu's own
// items.
std::vector<ItemFacts> facts_of(const Menu& m) {
    std::vector<ItemFacts> out;
    out.reserve(m.items.size());
    for (const MenuItem& item : m.items) out.push_back(item_facts(item));
    return out;
}

// Copies the facts into a snapshot, so the rules work without live menus. A bar or open menu whose
// handle is no longer found leaves its part of the view empty, and just the innermost open menu is
// described.
MenuView view_of(const MenuSession& s) {
    MenuView v;
    v.popup = s.popup();
    v.flags = s.flags;
    v.tracking = s.tracking;
    if (s.bar) {
        if (Menu* bar = find_menu(s.bar->bar)) {
            BarFacts b;
            b.item_rects = bar_rects(s);
            b.items = facts_of(*bar);
            b.item = s.bar->item;
            b.drop_downs_follow = s.bar->drop_downs_follow;
            v.bar = std::move(b);
        }
    }
    if (!s.open.empty()) {
        const OpenMenu& o = s.open.back();
        if (Menu* m = find_menu(o.menu)) {
            MenuFacts f;
            f.menu = o.menu;
            f.rect = o.rect;
            f.item_rects = o.geometry.items;
            f.items = facts_of(*m);
            f.highlighted = o.highlighted;
            v.open = std::move(f);
        }
    }
    // A minimized owner counts as hidden here, even though it still has WS_VISIBLE.
    if (Window* w = find_window(s.owner); w && (w->style & WS_VISIBLE) && !w->minimized) {
        NonClientLayout l = layout_non_client(*w);
        v.owner_client = to_display(l.client).offset(w->rect.left, w->rect.top);
    }
    return v;
}

// Marks the end and nothing more. Surfaces and the grab stay until close(), so this can be called
// in the middle of painting.
void cancel(MenuSession& s) {
    s.done = true;
}

// An id of 0 is still a choice: finish() tests whether chosen holds a value, not whether that
// value is zero.
void choose(MenuSession& s, UINT id) {
    s.chosen = id;
    s.done = true;
}

// Sets grabbed on success alone, so close() releases nothing that was not taken.
bool grab(MenuSession& s, display::SurfaceId surface) {
    if (!backend() || !surface || !backend()->grab_input(surface)) {
        set_error(ERROR_ACCESS_DENIED);
        return false;
    }
    s.grabbed = true;
    return true;
}

void paint_open(MenuSession& s, OpenMenu& o) {
    if (!backend()) return;
    Menu* m = find_menu(o.menu);
    if (!m) {
        // Destroyed under us by the owner.
        cancel(s);
        return;
    }
    const display::Metrics& metrics = backend()->metrics();
    display::Rect whole = display::Rect::from_size({0, 0}, o.geometry.size);
    // Without a painter the drawing is skipped, but the cursor hint below is still brought up to
    // date.
    if (display::Painter* p = backend()->begin_paint(o.surface, whole)) {
        paint_menu(*p, *m, o.geometry, o.highlighted, metrics);
        backend()->end_paint(o.surface);
    }
    int h = o.highlighted;
    // Stays empty when nothing is highlighted, which replaces the hint of an earlier highlight.
    std::optional<display::Point> hint;
    if (h >= 0 && h < static_cast<int>(o.geometry.items.size()))
        hint = label_origin(o.geometry.items[h], metrics);
    backend()->set_cursor_hint(o.surface, hint);
    backend()->flush();
}

// Tells the owner which item is highlighted. Nothing is sent for an index outside the menu or for
// a session that must not notify.
void notify_select(MenuSession& s, HMENU menu, int index, bool by_mouse) {
    Menu* m = find_menu(menu);
    if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return;
    if (!s.notify || !find_menu(menu)) return;
    const MenuItem& item = m->items[index];
    UINT flags = (item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_BITMAP |
                                MF_OWNERDRAW | MF_SEPARATOR)) |
                 MF_HILITE | (by_mouse ? MF_MOUSESELECT : 0);
    // The low word is a position for an item with a submenu and an id for others: a submenu at
    // index 2 sends 2, a command with id 100 sends 100.
    UINT which = (item.flags & MF_POPUP) ? static_cast<UINT>(index) : static_cast<UINT>(item.id);
    // All arguments are worked out before the call. The owner may change or destroy the menu while
    // handling it, so m and item must not be used afterwards.
    SendMessageA(s.owner, WM_MENUSELECT,
                 MAKEWPARAM(static_cast<int>(which), static_cast<int>(flags)),
                 reinterpret_cast<LPARAM>(menu));
}

// An unchanged index returns at once, so pointer motion within one item neither repaints nor
// notifies. An index of -1 clears the highlight without a message.
void set_highlight(MenuSession& s, int index, bool by_mouse) {
    if (s.open.empty() || s.open.back().highlighted == index) return;
    OpenMenu& o = s.open.back();
    o.highlighted = index;
    HMENU menu = o.menu;
    paint_open(s, o);
    if (index >= 0) notify_select(s, menu, index, by_mouse);
}

// Uses the layout without the window's offset, unlike bar_rects(), because the hint is given in
// coordinates of the owner's surface.
void hint_bar_item(const MenuSession& s) {
    Window* w = find_window(s.owner);
    if (!w || !backend() || !s.bar || s.bar->item < 0) return;
    std::vector<RECT> items = layout_menu_bar(*w, layout_non_client(*w));
    if (s.bar->item >= static_cast<int>(items.size())) return;
    backend()->set_cursor_hint(w->surface,
                               label_origin(to_display(items[s.bar->item]), backend()->metrics()));
}

// The entry leaves the stack before its surface is destroyed, so open_on() can no longer find it.
// A surface of 0 has already gone and is not destroyed again.
void close_open_menu(MenuSession& s) {
    if (s.open.empty()) return;
    OpenMenu o = s.open.back();
    s.open.pop_back();
    if (backend() && o.surface) backend()->destroy_surface(o.surface);
}

// Needs a back end, which the caller has to make sure of. Failure leaves the stack of open menus
// as it was.
bool show_menu(MenuSession& s, HMENU menu, const display::PopupPlacement& placement,
               const MenuGeometry& geometry, display::SurfaceRole role) {
    display::SurfaceParams params;
    params.role = role;
    params.owner = s.owner_surface;
    // Carries the size alone; the position follows from the placement.
    params.rect = display::Rect::from_size({0, 0}, geometry.size);
    params.placement = placement;
    // The newest press: the one that opened this menu, or the loop when
    // the pointer moved along the bar.
    params.input_serial = s.press_serial;
    display::SurfaceId id = backend()->create_surface(params);
    if (!id) return false;
    // The rectangle is read back from the back end, since the placement lets it flip or slide the
    // menu away from its anchor. The highlight starts at -1.
    s.open.push_back(
        OpenMenu{menu, id, backend()->surface_rect(id), geometry, -1, placement, role});
    backend()->set_show_state(id, display::ShowState::Normal, false);
    backend()->raise(id);
    paint_open(s, s.open.back());
    return true;
}

// Owner-surface coordinates of a screen rectangle.
display::Rect relative_to_owner(const MenuSession& s, const display::Rect& screen) {
    // The reverse of the offset in bar_rects(): with the window at (100, 50), a corner at (104,
    // 70) becomes (4, 20).
    Window* w = find_window(s.owner);
    return w ? screen.offset(-w->rect.left, -w->rect.top) : screen;
}

// Opens the submenu of one bar title, or does nothing if the title has none or is greyed. The
// index must not be negative; select_bar_item() sees to that.
void open_drop_down(MenuSession& s, int bar_index, bool highlight_first) {
    Menu* bar = s.bar ? find_menu(s.bar->bar) : nullptr;
    if (!bar || bar_index >= static_cast<int>(bar->items.size())) return;
    // A copy, not a reference: the owner may rebuild the bar while it handles WM_INITMENUPOPUP
    // below.
    MenuItem item = bar->items[bar_index];
    if (!(item.flags & MF_POPUP) || is_greyed(item) || !find_menu(item.submenu)) return;
    SendMessageA(s.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                 MAKELPARAM(bar_index, FALSE));
    // Looked up after the message, so that items the owner has just added or removed are laid out
    // as they now are. The titles are measured again for the same reason.
    Menu* drop = find_menu(item.submenu);
    std::vector<display::Rect> items = bar_rects(s);
    if (s.done || !alive(s) || !drop || bar_index >= static_cast<int>(items.size())) return;
    MenuGeometry g = layout_menu(*drop, *backend());
    if (!show_menu(s, item.submenu, drop_down_placement(relative_to_owner(s, items[bar_index])), g,
                   display::SurfaceRole::DropDownMenu))
        return;
    // Starting from -1 in direction +1 gives the first item that is not a separator, which may be
    // a greyed one.
    if (highlight_first) set_highlight(s, next_highlightable(facts_of(*drop), -1, 1), false);
}

// Moves the bar to another title. Old drop-downs close first, and the new index is stored before
// hint_bar_item() and open_drop_down() run, since the hint is read from the session.
void select_bar_item(MenuSession& s, int index, bool open, bool highlight_first, bool by_mouse) {
    Menu* bar = s.bar ? find_menu(s.bar->bar) : nullptr;
    if (!bar || index < 0 || index >= static_cast<int>(bar->items.size())) return;
    while (!s.open.empty()) close_open_menu(s);
    s.bar->item = index;
    s.bar->drop_downs_follow = open;
    repaint_menu_bar(s.owner, index);
    hint_bar_item(s);
    notify_select(s, s.bar->bar, index, by_mouse);
    // Checked again because the owner may have ended the loop or destroyed its window during the
    // WM_MENUSELECT just sent.
    if (open && !s.done && alive(s)) open_drop_down(s, index, highlight_first);
}

// Checks the index and can_choose() against the live menu, as it may differ from the one the
// decision was made on. A refused item leaves the loop running.
void choose_step(MenuSession& s, const MenuStep& step) {
    HMENU menu = step.on_bar ? (s.bar ? s.bar->bar : nullptr)
                             : (s.open.empty() ? nullptr : s.open.back().menu);
    Menu* m = find_menu(menu);
    if (!m || step.index < 0 || step.index >= static_cast<int>(m->items.size())) return;
    if (!can_choose(item_facts(m->items[step.index]))) return;
    if (ui_observed()) ui_notify(ui::EventKind::ItemChosen, item_node(menu, step.index));
    choose(s, static_cast<UINT>(m->items[step.index].id));
}

// The press that ended the loop, for the owner's queue.
QueuedMessage replay_of(const MenuSession& s, const Input& in) {
    // The message's lParam takes client coordinates, while the point stored in MSG stays in screen
    // coordinates.
    POINT client{in.screen.x, in.screen.y};
    ScreenToClient(s.owner, &client);
    // The modifiers describe the state before the press, so the right button itself is not among
    // them and is set here.
    WPARAM keys = MK_RBUTTON;
    if (in.modifiers & display::modifier::LeftButton) keys |= MK_LBUTTON;
    if (in.modifiers & display::modifier::MiddleButton) keys |= MK_MBUTTON;
    if (in.modifiers & display::modifier::Shift) keys |= MK_SHIFT;
    if (in.modifiers & display::modifier::Control) keys |= MK_CONTROL;
    QueuedMessage q;
    q.msg = MSG{s.owner, WM_RBUTTONDOWN,
                keys,    MAKELPARAM(client.x, client.y),
                0,       {in.screen.x, in.screen.y}};
    // The input travels with the message, so another menu loop that finds it waiting can feed it
    // like any other press.
    q.input = in;
    q.has_input = true;
    return q;
}

void apply(MenuSession& s, const MenuDecision& d, const Input& in) {
    // Stored before the steps run, since ArmExitKey writes into the new tracking and would
    // otherwise be overwritten.
    s.tracking = d.tracking;
    for (const MenuStep& step : d.steps) {
        // Steps after the end are dropped. A decision that wants both ReplayPress and Cancel must
        // list the replay first, or the press is lost.
        if (s.done || !alive(s)) return;
        switch (step.kind) {
            case Step::Highlight:
                set_highlight(s, step.index, step.by_mouse);
                break;
            case Step::SelectBarItem:
                select_bar_item(s, step.index, step.open, step.highlight_first, step.by_mouse);
                break;
            case Step::CloseDropDown:
                close_open_menu(s);
                // Puts the bar back in the state of a title selected without opening it.
                if (s.bar) s.bar->drop_downs_follow = false;
                hint_bar_item(s);
                break;
            case Step::Choose:
                choose_step(s, step);
                break;
            case Step::Cancel:
                cancel(s);
                break;
            case Step::ReplayPress:
                s.replay = replay_of(s, in);
                break;
            case Step::ArmExitKey:
                // For this step the index carries a key code, not an item.
                s.tracking.exit_key = static_cast<unsigned>(step.index);
                break;
        }
    }
}

// The view is built afresh for each input, so a decision reflects what the previous one changed.
void feed(MenuSession& s, const Input& in) {
    if (s.done) return;
    apply(s, decide_menu_input(view_of(s), in), in);
    // If a step cost the session its owner, back end or slot, done is set too, so later input is
    // turned away.
    if (!alive(s)) s.done = true;
}

// Messages the loop sees before they are dispatched: input belongs to the
// menu while it is open, as it would had it come a moment later.
bool take_message(MenuSession& s, const QueuedMessage& q) {
    UINT m = q.msg.message;
    // These ranges are swallowed even when no Input is attached, as with messages posted by a
    // program, so they do not reach windows behind the menu. WM_NULL counts when it carries an
    // Input that has no message of its own.
    bool input = (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
                 (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) ||
                 (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (q.has_input && m == WM_NULL);
    if (!input) {
        // Dispatched here and not left to the caller, so that the highlighted title can be drawn
        // again straight afterwards.
        if (m == WM_PAINT && q.msg.hwnd == s.owner && s.bar) {
            DispatchMessageA(&q.msg);
            // The owner's own painting draws the bar plain.
            if (alive(s)) repaint_menu_bar(s.owner, s.bar->item);
            return true;
        }
        return false;
    }
    // Characters are dropped: the key press that made them is seen already.
    if (q.has_input) feed(s, q.input);
    return true;
}

// Undoes whatever part of the start succeeded, so it also serves a session that never ran.
void close(MenuSession& s) {
    while (!s.open.empty()) close_open_menu(s);
    if (s.bar) repaint_menu_bar(s.owner, -1);
    // A session that has lost the slot leaves the hint and the grab alone.
    if (backend() && current(s)) {
        if (s.bar && find_window(s.owner))
            backend()->set_cursor_hint(s.owner_surface, std::nullopt);
        if (s.grabbed) backend()->release_input();
    }
    // Remembered now, because current() is false once the slot is reset.
    bool was_current = current(s);
    // Cleared before the messages below, so an owner that opens a new menu while handling them is
    // not told that one is already active.
    if (was_current) state().modal.menu.reset();
    // The closing messages go only to an owner that was sent WM_ENTERMENULOOP, which keeps the two
    // balanced.
    if (s.entered && was_current && backend() && find_window(s.owner)) {
        // Flags of 0xFFFF with a null menu are the standard sign that the menu has closed.
        SendMessageA(s.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        if (find_window(s.owner))
            SendMessageA(s.owner, WM_EXITMENULOOP, s.popup() ? TRUE : FALSE, 0);
    }
}

// What has to happen once the loop is gone.
void finish(MenuSession& s, bool post_command) {
    // The modal loop took the quit message, so it is posted again for the loop outside. This comes
    // before the owner check because quitting does not depend on that window.
    if (s.quit) PostQuitMessage(*s.quit);
    if (!backend() || !find_window(s.owner)) return;
    if (s.replay) post_input(*s.replay);
    // Popup callers pass false here and get the chosen id in their PopupOutcome instead.
    if (post_command && s.chosen)
        PostMessageA(s.owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(*s.chosen), 0), 0);
}

void run(MenuSession& s) {
    std::optional<int> quit =
        run_modal_loop([&] { return s.done || !alive(s); },
                       [&](const QueuedMessage& q) { return take_message(s, q); });
    // Kept in the session until finish(), as the menus have to be closed before the quit goes on.
    if (quit) s.quit = quit;
}

// Creates the session and makes it the current one. From here menu_loop_active() is true, so the
// caller must reach close() on each path, also when starting fails.
std::shared_ptr<MenuSession> begin(HWND owner, MenuOpening opening, UINT flags,
                                   const OpeningPress& press) {
    auto s = std::make_shared<MenuSession>();
    s->owner = owner;
    s->opening = opening;
    s->flags = flags;
    // A bar session notifies regardless of flags; TPM_NONOTIFY silences popups alone.
    s->notify = opening != MenuOpening::Popup || !(flags & TPM_NONOTIFY);
    if (Window* w = find_window(owner)) s->owner_surface = w->surface;
    // A popup opened by a press remembers where: its release chooses nothing.
    if (opening == MenuOpening::Popup) s->tracking.opening_point = press.point;
    s->press_serial = press.serial;
    state().modal.menu = s;
    return s;
}

// Takes the grab before sending anything, so a refused grab never shows the owner a loop that did
// not start.
bool start_bar(MenuSession& s) {
    Window* w = find_window(s.owner);
    if (!w || !backend() || !find_menu(w->menu)) return false;
    s.bar = MenuBarMode{w->menu, -1, false};
    // The frame holds the grab for the whole loop: drop-downs come and go.
    if (!grab(s, w->surface)) return false;
    // Set before the send, so that close() still sends the matching exit message if the owner ends
    // the loop while handling this one.
    s.entered = true;
    SendMessageA(s.owner, WM_ENTERMENULOOP, FALSE, 0);
    if (!alive(s) || s.done) return false;
    SendMessageA(s.owner, WM_INITMENU, reinterpret_cast<WPARAM>(s.bar->bar), 0);
    // The owner may have destroyed the menu or called EndMenu() in its WM_INITMENU handler.
    return alive(s) && !s.done && find_menu(s.bar->bar);
}

// Notifies, lays out, shows, then grabs. The grab is last because it is held by the popup's own
// surface, which has to exist first; if it fails, close() removes the menu already shown.
bool start_popup(MenuSession& s, HMENU menu, POINT anchor) {
    if (s.notify) {
        s.entered = true;
        SendMessageA(s.owner, WM_ENTERMENULOOP, TRUE, 0);
        if (!alive(s) || s.done) return false;
        SendMessageA(s.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELPARAM(0, FALSE));
        if (!alive(s) || s.done) return false;
    }
    // Looked up after WM_INITMENUPOPUP, when the owner may have filled the menu or destroyed it.
    Menu* m = find_menu(menu);
    if (!m) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    MenuGeometry g = layout_menu(*m, *backend());
    // The point becomes a rectangle of no size: (300, 200) with the owner at (100, 50) gives an
    // anchor at (200, 150).
    display::Rect at = relative_to_owner(s, display::Rect{anchor.x, anchor.y, anchor.x, anchor.y});
    if (!show_menu(s, menu, popup_placement(at, s.flags), g, display::SurfaceRole::PopupMenu)) {
        set_error(ERROR_NO_SYSTEM_RESOURCES);
        return false;
    }
    return grab(s, s.open.back().surface);
}

// The pointer goes into the stack of open menus and holds until a menu is opened or closed.
OpenMenu* open_on(MenuSession& s, display::SurfaceId surface) {
    for (OpenMenu& o : s.open)
        if (o.surface == surface) return &o;
    return nullptr;
}

// Returns false when the loop is over, which leaves the input to the caller.
bool take_input(MenuSession& s, const Input& in) {
    // Whatever the loop opens next is opened by this press.
    if (const std::uint32_t serial = in.grab_serial()) s.press_serial = serial;
    if (s.done) return false;
    // Input read before the loop began may still wait in the queue; it goes
    // first, or keys typed ahead would be taken out of order.
    std::deque<QueuedMessage>& waiting = state().input;
    while (!waiting.empty() && !s.done) {
        // Copied and popped before it is handled, since handling it may change the queue. The
        // first message without an Input stops the draining, so nothing overtakes it.
        QueuedMessage q = waiting.front();
        if (!q.has_input) break;
        waiting.pop_front();
        take_message(s, q);
    }
    // Waiting input may have ended the loop; the new input then belongs to whatever follows the
    // menu.
    if (s.done) return false;
    feed(s, in);
    return true;
}

bool take_expose(MenuSession& s, display::SurfaceId surface) {
    OpenMenu* o = open_on(s, surface);
    if (o) paint_open(s, *o);
    return o != nullptr;
}

// Takes over the position but keeps the laid-out size, since the item rectangles belong to that
// size. An empty rectangle is ignored.
bool take_configure(MenuSession& s, display::SurfaceId surface, const display::Rect& rect) {
    OpenMenu* o = rect.empty() ? nullptr : open_on(s, surface);
    // Hit testing follows the menu to where the compositor showed it.
    if (o) o->rect = display::Rect::from_size({rect.left, rect.top}, o->geometry.size);
    return o != nullptr;
}

// Setting the surface to 0 keeps close_open_menu() from destroying it a second time.
bool take_surface_gone(MenuSession& s, display::SurfaceId surface) {
    OpenMenu* o = open_on(s, surface);
    if (!o) return false;
    // Another client took the menu's window away: as good as a cancel.
    o->surface = 0;
    cancel(s);
    return true;
}

// Bar titles are asked for by position from outside: SC_KEYMENU's character
// range ends at 0xFFFF, so these cannot be keys.
constexpr LPARAM bar_request_flag = 0x10000;
constexpr LPARAM bar_request_open = 0x20000;

}  // namespace

// Gravity is the side of the anchor the popup grows towards: with no flags that is End, right and
// down, while TPM_RIGHTALIGN and TPM_BOTTOMALIGN turn it round. A centre flag is tested first and
// wins if both are set.
display::PopupPlacement popup_placement(const display::Rect& anchor, UINT flags) {
    using Side = display::PopupPlacement::Side;
    display::PopupPlacement p;
    p.anchor = anchor;
    p.x.gravity = (flags & TPM_CENTERALIGN)  ? Side::Middle
                  : (flags & TPM_RIGHTALIGN) ? Side::Start
                                             : Side::End;
    p.y.gravity = (flags & TPM_VCENTERALIGN)  ? Side::Middle
                  : (flags & TPM_BOTTOMALIGN) ? Side::Start
                                              : Side::End;
    p.x.flip = p.y.flip = true;
    p.x.slide = p.y.slide = true;
    return p;
}

// Hangs from the title's bottom edge, lined up with its start. As in place_drop_down(), it may
// move to the other side vertically but is only pushed sideways.
display::PopupPlacement drop_down_placement(const display::Rect& bar_item) {
    using Side = display::PopupPlacement::Side;
    display::PopupPlacement p;
    p.anchor = bar_item;
    p.x = {Side::Start, Side::End, false, true};
    p.y = {Side::End, Side::End, true, true};
    return p;
}

// True from begin() until close() clears the slot, so also while the owner handles the opening
// messages and nothing is on screen yet.
bool menu_loop_active() {
    return state().modal.menu != nullptr;
}

// When input is given, the event itself is not looked at. True means the menu has used it up.
bool menu_take_event(const display::Event& e, const Input* input) {
    // Held for the event's length: what it sets off may end the loop.
    std::shared_ptr<MenuSession> s = state().modal.menu;
    if (!s) return false;
    if (input) return take_input(*s, *input);
    switch (e.kind) {
        case display::EventKind::Expose:
            return take_expose(*s, e.surface);
        case display::EventKind::Configure:
            return take_configure(*s, e.surface, e.rect);
        case display::EventKind::SurfaceGone:
            return take_surface_gone(*s, e.surface);
        default:
            return false;
    }
}

// Rebuilds the innermost menu for new metrics or a new screen size. Checks that can fail come
// before the old surface is destroyed, except the creation of the new one, whose failure cancels
// the loop.
void menu_screen_changed() {
    std::shared_ptr<MenuSession> s = state().modal.menu;
    if (!s || s->open.empty() || !backend()) return;
    // Laid out and placed again as if opened now; the highlight stays.
    OpenMenu old = s->open.back();
    Menu* m = find_menu(old.menu);
    if (!m) return;
    display::PopupPlacement placement = old.placement;
    // The title may have moved, so a drop-down is anchored again from the current bar; a popup
    // keeps its earlier placement.
    if (s->bar && old.role == display::SurfaceRole::DropDownMenu) {
        std::vector<display::Rect> titles = bar_rects(*s);
        if (s->bar->item < 0 || s->bar->item >= static_cast<int>(titles.size())) return;
        placement = drop_down_placement(relative_to_owner(*s, titles[s->bar->item]));
    }
    MenuGeometry g = layout_menu(*m, *backend());
    s->open.pop_back();
    backend()->destroy_surface(old.surface);
    display::SurfaceParams params;
    params.role = old.role;
    params.owner = s->owner_surface;
    params.rect = display::Rect::from_size({0, 0}, g.size);
    params.placement = placement;
    params.input_serial = s->press_serial;
    display::SurfaceId id = backend()->create_surface(params);
    if (!id) {
        cancel(*s);
        return;
    }
    // The highlight is kept only while it still names an item: index 5 in a menu that now has four
    // items becomes -1.
    s->open.push_back(
        OpenMenu{old.menu, id, backend()->surface_rect(id), g,
                 old.highlighted < static_cast<int>(g.items.size()) ? old.highlighted : -1,
                 placement, old.role});
    backend()->set_show_state(id, display::ShowState::Normal, false);
    backend()->raise(id);
    // The old popup surface held the grab and is gone, so the new one takes it. A drop-down needs
    // none, as the owner's frame holds it.
    if (s->grabbed && old.role == display::SurfaceRole::PopupMenu) backend()->grab_input(id);
    paint_open(*s, s->open.back());
    if (s->bar) hint_bar_item(*s);
}

// paint_open() may cancel the session but does not remove entries, so the stack can be walked
// while painting.
void menu_repaint() {
    std::shared_ptr<MenuSession> s = state().modal.menu;
    if (!s || !backend()) return;
    for (OpenMenu& o : s->open) paint_open(*s, o);
}

// Title 2 with open set gives 0x30002. The flag keeps a request for title 0 from being 0, which
// means no key at all, and an index of -1 becomes 0xFFFF, which is refused unless the bar is that
// long.
LPARAM bar_request(int index, bool open) {
    return bar_request_flag | (open ? bar_request_open : 0) | (index & 0xFFFF);
}

// The point is set only if the latest input was a press, whereas the serial comes from the last
// press however long ago it was.
OpeningPress opening_press() {
    const SystemState& s = state();
    OpeningPress press;
    if (s.last_input && s.last_input->is_button_down()) press.point = s.last_input->screen;
    press.serial = s.last_press_serial;
    return press;
}

void track_menu_bar_by_mouse(HWND hwnd, POINT screen_point, const OpeningPress& press) {
    if (menu_loop_active() || !find_window(hwnd)) return;
    std::shared_ptr<MenuSession> s = begin(hwnd, MenuOpening::MenuBar, 0, press);
    if (start_bar(*s)) {
        // Taken after start_bar(), because the owner may have changed the bar while handling its
        // messages.
        MenuView v = view_of(*s);
        int item = -1;
        if (v.bar)
            for (std::size_t i = 0; i < v.bar->item_rects.size(); ++i)
                if (v.bar->item_rects[i].contains(display::Point{screen_point.x, screen_point.y}) &&
                    can_highlight(v.bar->items[i]))
                    item = static_cast<int>(i);
        // A point on no usable title skips the loop, but close() still runs to clear the slot and
        // send the exit messages.
        if (item >= 0) {
            select_bar_item(*s, item, true, false, true);
            run(*s);
        }
    }
    close(*s);
    ui_turn();
    // Last, so that the posted WM_COMMAND arrives after the owner has seen WM_EXITMENULOOP.
    finish(*s, true);
}

// Handles three kinds of key: 0 highlights the first usable title without opening it, a character
// opens the title it names, and a value from bar_request() names a title by position and says
// whether to open it.
void track_menu_bar_by_keyboard(HWND hwnd, LPARAM key, const OpeningPress& press) {
    if (menu_loop_active()) return;
    Window* w = find_window(hwnd);
    Menu* bar = w ? find_menu(w->menu) : nullptr;
    if (!bar) return;
    // The title is settled before begin(), so a key that matches nothing sends the owner no
    // messages.
    std::vector<ItemFacts> items = facts_of(*bar);
    bool by_position = (key & bar_request_flag) != 0;
    int item = -1;
    bool open = key != 0;
    if (by_position) {
        item = static_cast<int>(key & 0xFFFF);
        open = (key & bar_request_open) != 0;
        if (item >= static_cast<int>(items.size()) || !can_highlight(items[item])) item = -1;
    } else {
        // A character that names no item opens nothing.
        item = key ? item_by_mnemonic(items, static_cast<char>(key))
                   : next_highlightable(items, -1, 1);
    }
    if (item < 0) return;
    std::shared_ptr<MenuSession> s = begin(hwnd, MenuOpening::Keyboard, 0, press);
    if (start_bar(*s)) {
        // Looked up again, since the pointer from before start_bar() may no longer be valid after
        // the owner's handlers have run.
        bar = find_menu(GetMenu(hwnd));
        if (bar && item < static_cast<int>(bar->items.size())) {
            // Unlike the mouse path, this highlights the first item of the drop-down, so the arrow
            // keys have a place to start.
            select_bar_item(*s, item, open, true, false);
            // A character also chooses its title at once if can_choose() allows it, and the loop's
            // stop condition then holds from the start. A request by position merely selects or
            // opens.
            if (key && !by_position && !s->done && (bar = find_menu(GetMenu(hwnd))) &&
                item < static_cast<int>(bar->items.size()))
                choose_step(*s, MenuStep{Step::Choose, item, false, false, false, true});
            run(*s);
        }
    }
    close(*s);
    ui_turn();
    finish(*s, true);
}

// Returns once the popup has closed. If shown is false the menu never got going; otherwise an
// empty chosen means it was left without a choice.
PopupOutcome run_popup_menu(HMENU menu, UINT flags, POINT anchor, HWND owner,
                            const OpeningPress& press) {
    PopupOutcome out;
    if (menu_loop_active()) {
        set_error(ERROR_POPUP_ALREADY_ACTIVE);
        return out;
    }
    std::shared_ptr<MenuSession> s = begin(owner, MenuOpening::Popup, flags, press);
    if (!start_popup(*s, menu, anchor)) {
        close(*s);
        finish(*s, false);
        return out;
    }
    out.shown = true;
    run(*s);
    close(*s);
    ui_turn();
    finish(*s, false);
    // Still readable after close() has emptied the slot, because the local pointer keeps the
    // session alive.
    out.chosen = s->chosen;
    return out;
}

}  // namespace window_system

using namespace window_system;

// Marks the session and leaves closing to the loop itself, so menus are still open when this
// returns. The result is TRUE even with no menu open.
BOOL EndMenu() {
    if (std::shared_ptr<MenuSession> s = state().modal.menu) s->done = true;
    return TRUE;
}
