/*
 * Carries out the window calls on the shared table in state(): a handle is looked up, the Window
 * behind it changed, the display backend told, and the window's procedure informed through
 * SendMessageA. That procedure may destroy the window or move the shared active, focus and capture
 * handles, so code that goes on to use a window after a message looks its handle up again.
 * Creation inserts the window, asks the hooks, sends the creation messages and shows it last;
 * destruction takes owned windows first and removes the window itself at the end. Nothing is
 * painted here: invalidate_window only records what is due.
 */
#include <algorithm>
#include <cstring>

#include "display/backend.h"
#include "monitors.h"
#include "non_client.h"
#include "rects.h"
#include "show_decision.h"
#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "window_internals.h"
#include "window_objects.h"

namespace window_system {

bool is_top_level(const Window& w) {
    return !(w.style & WS_CHILD);
}

// Surface 0 stands for no surface and is refused before the search, or it would match a window
// that has none yet.
HWND window_from_surface(display::SurfaceId surface) {
    HWND found = nullptr;
    if (!surface) return nullptr;
    state().windows.for_each([&](std::uintptr_t h, const Window& w) {
        if (w.surface == surface) found = reinterpret_cast<HWND>(h);
    });
    return found;
}

// Sends the whole rectangle, so it has to be called after w.rect has its new value. Without a
// surface or a backend it does nothing.
void update_surface_geometry(Window& w) {
    if (w.surface && backend()) backend()->set_geometry(w.surface, to_display(w.rect));
}

// Clips the area to the window and adds it to the pending one; null means the whole window.
// Coordinates start at the window's own top left corner, not the screen's. A window at {100, 50,
// 300, 200} has the whole {0, 0, 200, 150}, so {150, 100, 260, 180} is cut to {150, 100, 200,
// 150}.
void invalidate_window(Window& w, const RECT* window_rect, bool erase, bool frame) {
    RECT whole{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    RECT r = window_rect ? *window_rect : whole;
    r.left = std::max(r.left, whole.left);
    r.top = std::max(r.top, whole.top);
    r.right = std::min(r.right, whole.right);
    r.bottom = std::min(r.bottom, whole.bottom);
    // An area wholly outside the window leaves the two flags alone as well.
    if (rect_empty(r)) return;
    // Requests add up until they are painted. One rectangle has to hold them all, so it may cover
    // ground nobody asked for, and a later call with erase or frame false does not take back an
    // earlier true.
    w.invalid = rect_union(w.invalid, r);
    w.erase_pending = w.erase_pending || erase;
    w.frame_pending = w.frame_pending || frame;
}

namespace {

// Tells the client area's size, then its screen position, both from one layout taken before the
// first message. Minimised wins where both state flags are set. Either message can destroy the
// window, so callers look the handle up again before they use w.
void send_size_and_move(Window& w) {
    NonClientLayout l = layout_non_client(w);
    WPARAM kind = w.minimized ? SIZE_MINIMIZED : w.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageA(w.handle, WM_SIZE, kind,
                 MAKELPARAM(l.client.right - l.client.left, l.client.bottom - l.client.top));
    // The WM_SIZE handler may have destroyed the window, and w must not be read then.
    if (!find_window(w.handle)) return;
    SendMessageA(w.handle, WM_MOVE, 0,
                 MAKELPARAM(w.rect.left + l.client.left, w.rect.top + l.client.top));
}

// Turns the asked place and size into w.rect and the restored rectangle. A default place or size
// is worked out only for an overlapped window, one with neither WS_POPUP nor WS_CHILD; others get
// 0 instead. Just x and width are tested for CW_USEDEFAULT: when one of them holds it, the y or
// height beside it is replaced too, whatever it says.
void place_default(Window& w, int x, int y, int width, int height) {
    // A new window goes on the primary monitor, clear of panels and docks.
    display::Rect screen = primary_work_area();
    bool overlapped = !(w.style & (WS_POPUP | WS_CHILD));
    bool cells = backend() && backend()->metrics().unit == display::Metrics::Unit::Cell;
    if (overlapped && width == CW_USEDEFAULT) {
        // On a display measured in character cells the window fills the work area. Elsewhere it
        // takes three quarters each way: 1600 by 1000 gives 1200 by 750.
        if (cells) {
            width = screen.width();
            height = screen.height();
        } else {
            width = screen.width() * 3 / 4;
            height = screen.height() * 3 / 4;
        }
    } else if (width == CW_USEDEFAULT) {
        width = height = 0;
    }
    if (overlapped && x == CW_USEDEFAULT) {
        w.default_position = true;
        if (cells) {
            x = y = 0;
        } else {
            const display::Metrics& m = backend() ? backend()->metrics() : display::Metrics{};
            // A step is a caption and a border, so the title of the window below stays in view; 8
            // is the least. A caption of 20 and a border of 4 make 24, and place k = 2 then lies
            // 48 right of and 48 below the work area's corner.
            int step = std::max(8, m.caption_height + m.frame_border);
            // Cascade; start over when the next window would leave the screen.
            int k = state().cascade++;
            x = screen.left + step * k;
            y = screen.top + step * k;
            if (x + width > screen.right || y + height > screen.bottom) {
                // The window that did not fit takes place 0 itself, so the next one is due at
                // place 1. With 0 here two windows in a row would cover the same corner.
                state().cascade = 1;
                x = screen.left;
                y = screen.top;
            }
        }
    } else if (x == CW_USEDEFAULT) {
        x = y = 0;
    }
    // A negative width or height counts as 0: a width of -5 gives a right edge equal to the left
    // one.
    w.rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    w.normal_rect = w.rect;
}

// Asks the WH_CBT hooks in list order; the first non-zero answer refuses the window and the
// remaining hooks are not called. They are handed cs itself, so what a hook changes there is seen
// by the creation messages that follow, while the window's rectangle is already settled.
bool run_create_hooks(HWND hwnd, CREATESTRUCTA& cs) {
    CBT_CREATEWNDA cbt{&cs, nullptr};
    // Copy: a hook may unhook itself while it runs.
    std::vector<Hook> hooks = state().hooks;
    for (const Hook& h : hooks) {
        if (h.id != WH_CBT) continue;
        if (h.proc(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)))
            return false;
    }
    return true;
}

// Drops the window without sending it anything. The surface goes first, because w is gone once the
// table lets go of it. The shared handles and both queues are cleared of the window too, so that
// no queued message is left for a handle that names nothing. An unknown handle is ignored.
void free_window(HWND hwnd) {
    SystemState& s = state();
    Window* w = find_window(hwnd);
    if (!w) return;
    if (w->surface && backend()) backend()->destroy_surface(w->surface);
    if (s.active == hwnd) s.active = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.capture == hwnd) s.capture = nullptr;
    if (s.last_click_window == hwnd) s.last_click_window = nullptr;
    auto for_this = [&](const QueuedMessage& q) { return q.msg.hwnd == hwnd; };
    std::erase_if(s.posted, for_this);
    std::erase_if(s.input, for_this);
    s.windows.remove(reinterpret_cast<std::uintptr_t>(hwnd));
}

// The error a window made with these arguments fails with, 0 for none.
DWORD creation_error(const WindowClass* cls, const CREATESTRUCTA& cs) {
    // new_window uses the backend without testing for it, so this check has to come before it.
    if (!backend()) return ERROR_NOT_READY;
    if (!cls) return ERROR_CANNOT_FIND_WND_CLASS;
    // No parent is fine and makes a window without an owner. As WS_CHILD is refused below, a
    // parent given here can only become the owner.
    if (cs.hwndParent && !find_window(cs.hwndParent)) return ERROR_INVALID_WINDOW_HANDLE;
    // Child windows are not needed by anything here.
    if (static_cast<DWORD>(cs.style) & WS_CHILD) return ERROR_INVALID_PARAMETER;
    // Refused before anything is made, so that no window has to be taken back for a bad menu.
    if (cs.hMenu && !find_menu(cs.hMenu)) return ERROR_INVALID_MENU_HANDLE;
    return 0;
}

// The window in the table with its surface, placed, hidden and not yet told
// of its creation; null (the error set) when either cannot be had.
HWND new_window(const WindowClass& cls, const CREATESTRUCTA& cs) {
    SystemState& s = state();
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->window_class = &cls;
    w->proc = cls.proc;
    // WS_VISIBLE is held back until ShowWindow sets it. If it were stored now, show_window would
    // take the window for one already shown and leave out WM_SHOWWINDOW.
    w->style = static_cast<DWORD>(cs.style) & ~WS_VISIBLE;
    w->ex_style = cs.dwExStyle;
    w->owner = cs.hwndParent;
    w->instance = cs.hInstance;
    // The class name Windows gives its dialog boxes; it has to match exactly.
    w->role = cls.name == "#32770" ? display::SurfaceRole::Dialog : display::SurfaceRole::Frame;
    place_default(*w, cs.x, cs.y, cs.cx, cs.cy);
    // The table owns the object from here on, and w still points to that same object. The handle
    // is the value the table gives back, 0 when it has no room.
    std::uintptr_t value = s.windows.insert(std::move(owned));
    if (!value) {
        set_error(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    HWND hwnd = reinterpret_cast<HWND>(value);
    w->handle = hwnd;

    display::SurfaceParams params;
    params.role = w->role;
    if (Window* o = find_window(cs.hwndParent)) params.owner = o->surface;
    params.rect = to_display(w->rect);
    params.default_position = w->default_position;
    params.title = cs.lpszName ? cs.lpszName : "";
    params.application_icon = is_application_icon(cls.icon);
    w->surface = backend()->create_surface(params);
    if (!w->surface) {
        // Takes the insertion back. Nothing else holds the handle yet and no message has gone out,
        // so removing it from the table is enough.
        s.windows.remove(value);
        set_error(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    return hwnd;
}

// WM_NCCREATE, the menu, WM_CREATE, the first size and paint; false when the
// window refused or went on the way.
bool send_creation_messages(HWND hwnd, CREATESTRUCTA& cs) {
    // Zero refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, since WM_CREATE was
    // not sent. The lookup covers a procedure that has already destroyed the window itself.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (find_window(hwnd)) {
            SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
            free_window(hwnd);
        }
        return false;
    }
    Window* w = find_window(hwnd);
    if (!w) return false;
    // Menu and window point to each other before WM_CREATE goes out, so the handler finds its menu
    // in place.
    if (cs.hMenu) w->menu = cs.hMenu, find_menu(cs.hMenu)->window = hwnd;
    // A refusal at this stage goes through DestroyWindow and not free_window: the window gets both
    // destruction messages, and windows the handler made with this one as owner go with it.
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return false;
    }
    if (!(w = find_window(hwnd))) return false;
    w->created = true;
    send_size_and_move(*w);
    if (!find_window(hwnd)) return false;
    invalidate_window(*w, nullptr, true, true);
    return true;
}

// The activation goes back to the owner if that is visible and enabled; no other window is tried,
// and null leaves none active. Code that closes a modal box therefore has to enable the owner
// before it destroys the box, or the owner is passed over.
HWND next_window_to_activate(HWND leaving) {
    Window* w = find_window(leaving);
    if (w && w->owner) {
        Window* o = find_window(w->owner);
        if (o && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return w->owner;
    }
    return nullptr;
}

// Gathers plain values for decide_show, so the decision itself needs neither the window nor the
// backend.
ShowFacts show_facts(const Window& w) {
    ShowFacts f;
    f.visible = w.style & WS_VISIBLE;
    f.minimized = w.minimized;
    f.maximized = w.maximized;
    f.disabled = w.style & WS_DISABLED;
    f.desktop_sizes = backend()->metrics().desktop_sizes;
    return f;
}

// Expects a handle that ShowWindow has just looked up. The style bit is cleared before
// WM_SHOWWINDOW, so a handler that asks already finds the window hidden. If it was active, the
// activation moves on last.
void hide_window(HWND hwnd) {
    Window* w = find_window(hwnd);
    w->style &= ~WS_VISIBLE;
    SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
    if (!(w = find_window(hwnd))) return;
    backend()->set_show_state(w->surface, display::ShowState::Hidden, false);
    if (state().active == hwnd) activate_window(next_window_to_activate(hwnd), WA_ACTIVE);
}

// Carries out a decision in a fixed order: rectangle and state, WM_SHOWWINDOW, backend, size
// messages, painting, activation. The state is complete before the first message because a handler
// may ask for it with IsZoomed or GetWindowRect.
void show_window(HWND hwnd, const ShowDecision& d) {
    Window* w = find_window(hwnd);
    // Saved before the lines below can overwrite the rectangle. A window at {50, 50, 450, 350}
    // that is maximised to {0, 0, 1600, 1000} finds its old place here when it is restored.
    if (d.save_normal_rect) w->normal_rect = w->rect;
    if (d.placement == ShowDecision::Placement::Normal) w->rect = w->normal_rect;
    // Maximised on the monitor it is on.
    if (d.placement == ShowDecision::Placement::WorkArea) w->rect = to_rect(work_area_for(w->rect));
    w->minimized = d.minimized;
    w->maximized = d.maximized;
    // The two style bits are rebuilt from the flags, so GetWindowLongPtrA tells the same state as
    // IsIconic and IsZoomed.
    w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (w->minimized ? WS_MINIMIZE : 0) |
               (w->maximized ? WS_MAXIMIZE : 0);

    // WM_SHOWWINDOW tells of a change from hidden to shown; maximising a window already in view
    // sends none.
    if (!(w->style & WS_VISIBLE)) {
        w->style |= WS_VISIBLE;
        SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = find_window(hwnd))) return;
    }
    display::ShowState shown = w->minimized   ? display::ShowState::Minimized
                               : w->maximized ? display::ShowState::Maximized
                                              : display::ShowState::Normal;
    // Goes out ahead of the show state, so the surface has its new rectangle by the time it
    // appears.
    if (d.geometry_changed && backend()->metrics().draws_frame) update_surface_geometry(*w);
    backend()->set_show_state(w->surface, shown, d.activate);
    if (d.geometry_changed) {
        send_size_and_move(*w);
        if (!(w = find_window(hwnd))) return;
    }
    invalidate_window(*w, nullptr, true, true);
    if (d.activate) {
        activate_window(hwnd, WA_ACTIVE);
    } else if (w->minimized && state().active == hwnd) {
        // Minimised without a wish to activate: an active window gives the activation to its
        // owner, or to nobody.
        activate_window(next_window_to_activate(hwnd), WA_ACTIVE);
    }
    // Concerns no single window, so it needs no lookup even if the activation messages destroyed
    // this one.
    backend()->flush();
}

}  // namespace

// Tells the old window first, then the new one, each by WM_NCACTIVATE and then WM_ACTIVATE. The
// shared handle changes before any message, so a handler sees the new state and a nested call for
// the same window returns at once. This function does not itself give the focus to the window it
// activates.
void activate_window(HWND hwnd, WPARAM how) {
    SystemState& s = state();
    if (s.active == hwnd) return;
    HWND old = s.active;
    s.active = hwnd;
    // The old handle may be null or already freed. It is tested again between the messages, as the
    // first can destroy the window.
    if (find_window(old)) {
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        if (find_window(old))
            SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    // With no window active, none may keep the keyboard either.
    if (!hwnd) {
        SetFocus(nullptr);
        return;
    }
    Window* w = find_window(hwnd);
    if (!w) return;
    if (w->surface && backend()) backend()->raise(w->surface);
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    if (find_window(hwnd)) SendMessageA(hwnd, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
}

void destroy_all_windows() {
    // Owners last: DestroyWindow takes owned windows with it.
    for (std::uintptr_t h : state().windows.handles()) {
        HWND hwnd = reinterpret_cast<HWND>(h);
        // An earlier round may have destroyed this one already, hence the fresh lookup.
        if (Window* w = find_window(hwnd); w && !w->owner) DestroyWindow(hwnd);
    }
    // Takes what is left, such as a window that a handler made during the first pass. For a handle
    // already gone DestroyWindow sets an error and does no more.
    for (std::uintptr_t h : state().windows.handles()) DestroyWindow(reinterpret_cast<HWND>(h));
}

// The search does not stop at a match: a later one replaces it, so the last in table order wins.
// That is the newest window as long as for_each visits them in order of creation.
HWND enabled_popup_of(HWND owner, HWND except) {
    HWND found = nullptr;
    state().windows.for_each([&](std::uintptr_t h, const Window& w) {
        HWND hwnd = reinterpret_cast<HWND>(h);
        if (hwnd != except && w.owner == owner && (w.style & WS_VISIBLE) &&
            !(w.style & WS_DISABLED))
            found = hwnd;
    });
    return found;
}

// The window, when both it and the place for the answer are good.
Window* window_with_result(HWND hwnd, const void* out) {
    Window* w = find_window(hwnd);
    if (!w || !out) {
        // When both are bad, the handle is the one reported.
        set_error(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

}  // namespace window_system

using namespace window_system;

// Each stage can end the creation with null: the argument checks, the table and surface, the
// hooks, and the procedure's answers. The window is shown only after all of them.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;

    const WindowClass* cls = find_class(class_name);
    if (DWORD error = creation_error(cls, cs)) {
        set_error(error);
        return nullptr;
    }
    HWND hwnd = new_window(*cls, cs);
    if (!hwnd) return nullptr;
    // The creation messages tell where it was placed.
    const RECT& placed = find_window(hwnd)->rect;
    // A hook or handler therefore sees real numbers and not CW_USEDEFAULT.
    cs.x = placed.left;
    cs.y = placed.top;
    cs.cx = placed.right - placed.left;
    cs.cy = placed.bottom - placed.top;

    if (!run_create_hooks(hwnd, cs)) {
        // No creation message has gone out yet, so there is none to answer with WM_DESTROY.
        free_window(hwnd);
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!send_creation_messages(hwnd, cs)) return nullptr;
    // Asks the caller's style, as new_window has taken WS_VISIBLE out of the stored one.
    if (style & WS_VISIBLE) ShowWindow(hwnd, creation_show_command(style));
    // Showing sends messages too, and a handler may have destroyed the window by now.
    return find_window(hwnd) ? hwnd : nullptr;
}

// The window stays in the table until the end, so hooks and handlers can still use its handle. The
// order is owned windows, hooks, hiding, capture, activation and focus, the two messages, then the
// menu and the window itself.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A handler may call DestroyWindow for the same window again. The flag answers such a call and
    // keeps it from running the steps twice.
    if (w->destroying) return TRUE;
    w->destroying = true;

    for (std::uintptr_t h : state().windows.handles()) {
        Window* o = state().windows.find(h);
        // Owned windows do the same with theirs: if A owns B and B owns C, they are freed in the
        // order C, B, A.
        if (o && o->owner == hwnd) DestroyWindow(reinterpret_cast<HWND>(h));
    }
    if (!(w = find_window(hwnd))) return TRUE;
    // A copy here too, as a hook may unhook itself. Their answers are not looked at: a hook can
    // refuse a creation but not a destruction.
    std::vector<Hook> hooks = state().hooks;
    for (const Hook& h : hooks)
        if (h.id == WH_CBT) h.proc(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0);

    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (w->surface && backend())
            backend()->set_show_state(w->surface, display::ShowState::Hidden, false);
    }
    if (state().capture == hwnd) ReleaseCapture();
    // Comes before WM_DESTROY, and the window still hears that it lost the activation because it
    // is still in the table.
    if (state().active == hwnd) activate_window(next_window_to_activate(hwnd), WA_ACTIVE);
    // For a focus that the change of activation left here; it goes without WM_KILLFOCUS.
    if (state().focus == hwnd) state().focus = nullptr;

    if (find_window(hwnd)) SendMessageA(hwnd, WM_DESTROY, 0, 0);
    if (find_window(hwnd)) SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    if ((w = find_window(hwnd))) {
        if (w->menu && find_menu(w->menu)) DestroyMenu(w->menu);
        free_window(hwnd);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return find_window(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && (w->style & WS_VISIBLE);
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before, so FALSE is also the answer for one that was
// enabled. A call that changes nothing sends no message.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && was_disabled) {
        w->style &= ~WS_DISABLED;
        SendMessageA(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !was_disabled) {
        w->style |= WS_DISABLED;
        // A disabled window may hold neither keyboard nor mouse. The style bit is set first, so a
        // WM_KILLFOCUS handler cannot take the focus back: SetFocus turns a disabled window away.
        if (state().focus == hwnd) SetFocus(nullptr);
        if (state().capture == hwnd) ReleaseCapture();
        SendMessageA(hwnd, WM_ENABLE, FALSE, 0);
    }
    return was_disabled;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = find_window(hwnd);
    return w && w->maximized;
}

// The result tells whether the window was visible before, not whether the command worked.
BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (cmd == SW_SHOWDEFAULT) {
        STARTUPINFOA si{};
        GetStartupInfoA(&si);
        cmd = default_show_command(si);
    }
    // Read now, since carrying out the command changes the bit and may destroy the window.
    const BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    const ShowDecision d = decide_show(cmd, show_facts(*w));
    switch (d.kind) {
        case ShowDecision::Kind::BadCommand:
            set_error(ERROR_INVALID_PARAMETER);
            return FALSE;
        case ShowDecision::Kind::Nothing:
            break;
        case ShowDecision::Kind::Hide:
            hide_window(hwnd);
            break;
        case ShowDecision::Kind::Show:
            show_window(hwnd, d);
            break;
    }
    return was_visible;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!find_window(hwnd)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Whoever answers WM_SETTEXT does the work, so a window's procedure can refuse the text, and
    // its answer is the result.
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!find_window(hwnd)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    // A negative size becomes 0; cast to the unsigned WPARAM, -1 would turn into a huge count.
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::max(size, 0)),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!find_window(hwnd)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = window_with_result(hwnd, rect);
    if (!w) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = window_with_result(hwnd, rect);
    if (!w) return FALSE;
    // A client area at {4, 24, 396, 296} within the window is answered as {0, 0, 392, 272}: the
    // size counts, the offset is dropped.
    NonClientLayout l = layout_non_client(*w);
    *rect = {0, 0, l.client.right - l.client.left, l.client.bottom - l.client.top};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT r = w->rect;
    // A move keeps the size: {10, 10, 110, 60} put at 30, 40 becomes {30, 40, 130, 90}. The size
    // below is then measured from this new corner.
    if (!(flags & SWP_NOMOVE)) {
        int width = r.right - r.left, height = r.bottom - r.top;
        r = {x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE))
        r = {r.left, r.top, r.left + std::max(0, cx), r.top + std::max(0, cy)};
    // RECT is four integers without padding, so comparing bytes compares the values. An unchanged
    // rectangle sends no messages and asks for no painting.
    bool changed = std::memcmp(&r, &w->rect, sizeof r) != 0;
    w->rect = r;
    // The restored placement is left alone while the window is minimised or maximised, so
    // restoring it leads back to where it was before.
    if (!w->minimized && !w->maximized) w->normal_rect = r;
    if (changed) {
        update_surface_geometry(*w);
        send_size_and_move(*w);
        // The move was done even if a handler then destroyed the window.
        if (!(w = find_window(hwnd))) return TRUE;
        invalidate_window(*w, nullptr, true, true);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    Window* w = window_with_result(hwnd, placement);
    if (!w) return FALSE;
    placement->flags = 0;
    // Hidden comes first: a maximised window that is hidden reports SW_HIDE.
    placement->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
                         : w->minimized           ? SW_SHOWMINIMIZED
                         : w->maximized           ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
    placement->rcNormalPosition = w->normal_rect;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    return TRUE;
}

// With the window's left edge at 100 and the client area 4 further in, x = 10 becomes 114.
// ScreenToClient takes off the same sum, so the two undo each other while the window stays put.
BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Window* w = window_with_result(hwnd, point);
    if (!w) return FALSE;
    NonClientLayout l = layout_non_client(*w);
    point->x += w->rect.left + l.client.left;
    point->y += w->rect.top + l.client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Window* w = window_with_result(hwnd, point);
    if (!w) return FALSE;
    NonClientLayout l = layout_non_client(*w);
    point->x -= w->rect.left + l.client.left;
    point->y -= w->rect.top + l.client.top;
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The owner may be gone already, and its old handle must not be handed out. No owner gives
    // null without an error.
    if (relation == GW_OWNER) return find_window(w->owner) ? w->owner : nullptr;
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// creation_error refuses WS_CHILD, so the only parent a window can be created with is its owner.
HWND GetParent(HWND hwnd) {
    return GetWindow(hwnd, GW_OWNER);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_USERDATA:
            return w->user_data;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(w->ex_style);
        default:
            set_error(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC:
            if (!value) {
                set_error(ERROR_INVALID_PARAMETER);
                return 0;
            }
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            w->user_data = value;
            break;
        case GWL_STYLE:
            // Visibility and state change through ShowWindow only.
            w->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE)) |
                       (w->style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE));
            break;
        case GWL_EXSTYLE:
            w->ex_style = static_cast<DWORD>(value);
            break;
        default:
            set_error(ERROR_INVALID_PARAMETER);
            return 0;
    }
    return old;
}

HWND GetActiveWindow() {
    return find_window(state().active) ? state().active : nullptr;
}
HWND GetForegroundWindow() {
    return GetActiveWindow();
}

// Null is allowed and leaves no window active. A null result can mean a bad handle, a disabled
// window or that none was active before.
HWND SetActiveWindow(HWND hwnd) {
    Window* w = find_window(hwnd);
    if (hwnd && !w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w && (w->style & WS_DISABLED)) return nullptr;
    HWND old = GetActiveWindow();
    activate_window(hwnd, WA_ACTIVE);
    return old;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!find_window(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetFocus() {
    return find_window(state().focus) ? state().focus : nullptr;
}

// The shared handle changes first, then the loser is told, then the backend and the gainer. Null
// takes the focus from whoever has it. Asking for the window that already has it sends nothing.
HWND SetFocus(HWND hwnd) {
    SystemState& s = state();
    Window* w = find_window(hwnd);
    if (hwnd && !w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w && (w->style & WS_DISABLED)) return nullptr;
    HWND old = GetFocus();
    if (old == hwnd) return old;
    s.focus = hwnd;
    if (old) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus on. Going on would
    // then tell a window that it has a focus which is elsewhere.
    if (hwnd && find_window(hwnd) && s.focus == hwnd) {
        if (w->surface && backend()) backend()->set_focus(w->surface);
        if (find_window(hwnd) && s.focus == hwnd)
            SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetCapture() {
    return find_window(state().capture) ? state().capture : nullptr;
}

HWND SetCapture(HWND hwnd) {
    HWND old = GetCapture();
    // An unknown or null handle leaves the capture where it is; ReleaseCapture is what clears it.
    if (!find_window(hwnd)) return old;
    state().capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    HWND old = GetCapture();
    // Cleared before the message, so a handler that asks GetCapture gets null.
    state().capture = nullptr;
    if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// Looks at windows owned directly by this one. Without a match the owner itself is the answer, so
// null means that the owner is unknown.
HWND GetLastActivePopup(HWND owner) {
    if (!find_window(owner)) return nullptr;
    HWND popup = window_system::enabled_popup_of(owner, nullptr);
    return popup ? popup : owner;
}

// Values are in the backend's own unit, which may be character cells. An index not listed gives 0,
// as does having no backend.
int GetSystemMetrics(int index) {
    if (!backend()) return 0;
    const display::Metrics& m = backend()->metrics();
    switch (index) {
        case SM_CXSCREEN:
            return m.screen.width;
        case SM_CYSCREEN:
            return m.screen.height;
        case SM_CYCAPTION:
            return m.caption_height;
        case SM_CXFRAME:
            return m.frame_border;
        case SM_CYMENU:
            return m.menu_bar_height;
        case SM_CXEDGE:
            return m.client_edge;
        default:
            return 0;
    }
}

HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE, DWORD) {
    if (!proc || id != WH_CBT) {
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Hook h;
    // Handles come from a counter and not from the hook's address, which changes when the list
    // does.
    h.handle = reinterpret_cast<HHOOK>(state().next_hook++);
    h.id = id;
    h.proc = proc;
    // The newest hook is called first.
    state().hooks.insert(state().hooks.begin(), h);
    return h.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = state().hooks;
    auto it =
        std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end()) {
        set_error(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) {
    // Hooks are called in turn by the system; a hook that passes on gets 0.
    return 0;
}
