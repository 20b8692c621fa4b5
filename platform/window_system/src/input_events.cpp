#include "input_events.h"

#include <algorithm>
#include <cstdlib>

#include "display/backend.h"
#include "display/keys.h"
#include "menu_loop.h"
#include "message_box.h"
#include "message_box_layout.h"
#include "message_queue.h"
#include "monitors.h"
#include "non_client.h"
#include "rects.h"
#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "ui_observers.h"
#include "window_internals.h"
#include "window_objects.h"
#include "window_system/display_connection.h"

namespace window_system {

// Key codes go from display events into wParam without translation, so the two sets of numbers
// have to agree.
static_assert(display::key::Return == VK_RETURN && display::key::Escape == VK_ESCAPE &&
              display::key::F10 == VK_F10 && display::key::Menu == VK_MENU &&
              display::key::Down == VK_DOWN && display::key::F4 == VK_F4);

namespace {

// Input messages waiting for the application; past this the back end is
// not read until the application catches up, so a flood costs bounded memory
// and the sender feels it.
constexpr std::size_t input_limit = 10000;

WPARAM mouse_keys(unsigned modifiers) {
    WPARAM k = 0;
    if (modifiers & display::modifier::LeftButton) k |= MK_LBUTTON;
    if (modifiers & display::modifier::RightButton) k |= MK_RBUTTON;
    if (modifiers & display::modifier::MiddleButton) k |= MK_MBUTTON;
    if (modifiers & display::modifier::Shift) k |= MK_SHIFT;
    if (modifiers & display::modifier::Control) k |= MK_CONTROL;
    return k;
}

UINT button_message(display::Button b, bool press) {
    switch (b) {
        case display::Button::Left:
            return press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case display::Button::Right:
            return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        case display::Button::Middle:
            return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        default:
            // No message exists here for other buttons; mouse_event drops the event on 0.
            return 0;
    }
}

// The box or other enabled popup a disabled owner's input is pointed at.
void bring_popup_forward(HWND disabled) {
    HWND popup = GetLastActivePopup(disabled);
    // With no popup open the call may give back the disabled window itself, and a popup can be
    // disabled too; neither should be brought forward.
    if (popup && popup != disabled && IsWindowEnabled(popup)) {
        SetActiveWindow(popup);
        // Already active or not, the desktop just gave the owner the keyboard.
        if (Window* p = find_window(popup); p && p->surface && backend()) {
            backend()->raise(p->surface);
            backend()->set_focus(p->surface);
        }
    }
}

void mouse_event(const Input& e) {
    SystemState& s = state();
    using K = Input::Kind;
    // A press during Alt means Alt is not alone, so letting it go won't open the menu bar. This
    // comes before the window checks, so a press that reaches no window counts as well.
    if (e.kind == K::Press) s.alt_alone = false;
    HWND hwnd = window_from_surface(e.surface);
    Window* w = find_window(hwnd);
    if (!w) return;
    POINT screen{e.screen.x, e.screen.y};
    bool captured = GetCapture() != nullptr;
    if (captured) {
        // A captured mouse reports to the capturing window, whichever of our windows the pointer
        // is over.
        hwnd = GetCapture();
        w = find_window(hwnd);
    }
    if (w->style & WS_DISABLED) {
        // Only a press points the user to the popup; mere movement over a disabled window does
        // nothing.
        if (e.kind == K::Press) bring_popup_forward(hwnd);
        return;
    }
    // Under capture everything counts as client area, so the client coordinates below can be
    // negative or beyond the window's edge.
    LRESULT hit = captured ? HTCLIENT : hit_test(*w, screen);
    if (hit == HTNOWHERE) return;
    // Activation comes before the click is queued, so the window is active by the time it reads
    // it. It can run the program's code, which may destroy the window, hence the lookup that
    // follows.
    if (e.kind == K::Press && s.active != hwnd) activate_window(hwnd, WA_CLICKACTIVE);
    if (!find_window(hwnd)) return;

    UINT message = 0;
    if (e.kind == K::Motion) {
        message = WM_MOUSEMOVE;
    } else {
        message = button_message(e.button, e.kind == K::Press);
        if (!message) return;
        if (e.kind == K::Press) {
            const display::Metrics& m = backend()->metrics();
            // A double-click takes a class that asks for it and a second press of the same button
            // in the same window, soon enough and near enough. Both axes are checked separately,
            // so the allowed area is a square around the first press.
            bool dbl = (w->window_class->style & CS_DBLCLKS) && s.last_click_window == hwnd &&
                       s.last_click_message == message &&
                       e.time_ms - s.last_click_time <= static_cast<DWORD>(m.double_click_ms) &&
                       std::abs(screen.x - s.last_click_point.x) <= m.double_click_distance &&
                       std::abs(screen.y - s.last_click_point.y) <= m.double_click_distance;
            if (dbl) {
                // Forgetting the click makes a third quick press start afresh: three presses give
                // down, double-click, down.
                s.last_click_window = nullptr;
                message += 2;  // the DBLCLK message follows UP
            } else {
                s.last_click_window = hwnd;
                s.last_click_message = message;
                s.last_click_time = e.time_ms;
                s.last_click_point = screen;
            }
        }
    }
    QueuedMessage q;
    q.input = e;
    q.has_input = true;
    q.msg.hwnd = hwnd;
    q.msg.pt = screen;
    if (hit == HTCLIENT) {
        POINT client = screen;
        ScreenToClient(hwnd, &client);
        q.msg.message = message;
        // The key state as it is after this event.
        unsigned mods = e.modifiers;
        unsigned bit = e.button == display::Button::Left     ? display::modifier::LeftButton
                       : e.button == display::Button::Right  ? display::modifier::RightButton
                       : e.button == display::Button::Middle ? display::modifier::MiddleButton
                                                             : 0;
        // The event's modifiers show the buttons as they were before it, so its own button is
        // added or removed here: MK_LBUTTON is set in a left press and clear in its release.
        if (e.kind == K::Press) mods |= bit;
        if (e.kind == K::Release) mods &= ~bit;
        q.msg.wParam = mouse_keys(mods);
        q.msg.lParam = MAKELPARAM(client.x, client.y);
    } else {
        // Client and frame messages run in the same order, so an offset converts them:
        // WM_LBUTTONDOWN, 0x0201 - 0x0200 + 0x00A0, becomes WM_NCLBUTTONDOWN, 0x00A1.
        q.msg.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        // Frame messages carry the hit code and screen coordinates, which is how DefWindowProcA
        // reads them.
        q.msg.wParam = static_cast<WPARAM>(hit);
        q.msg.lParam = MAKELPARAM(screen.x, screen.y);
    }
    post_input(std::move(q));
}

void key_event(const Input& e) {
    SystemState& s = state();
    bool press = e.kind == Input::Kind::KeyDown;
    // Keys follow the focus, then the active window, and only then the window whose surface
    // received them.
    HWND hwnd = GetFocus();
    if (!hwnd) hwnd = GetActiveWindow();
    if (!hwnd) hwnd = window_from_surface(e.surface);
    Window* w = find_window(hwnd);
    if (!w) return;
    if (w->style & WS_DISABLED) {
        if (press) bring_popup_forward(hwnd);
        return;
    }
    // Looked up before the list changes, so a second press without a release counts as a repeat
    // even if the back end doesn't mark it as one.
    bool was_down = std::find(s.keys_down.begin(), s.keys_down.end(), e.key) != s.keys_down.end();
    if (press && !was_down) s.keys_down.push_back(e.key);
    if (!press) std::erase(s.keys_down, e.key);
    // A fresh Alt press sets the flag and any other fresh key clears it; repeats leave it alone,
    // so holding Alt down still counts as Alt alone.
    if (press && !e.repeat) s.alt_alone = e.key == VK_MENU;
    bool alt = (e.modifiers & display::modifier::Alt) || e.key == VK_MENU;
    // F10 is a system key even without Alt.
    bool sys = alt || e.key == VK_F10;
    QueuedMessage q;
    q.input = e;
    q.has_input = true;
    q.msg.hwnd = hwnd;
    q.msg.pt = {e.screen.x, e.screen.y};
    q.msg.message = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    q.msg.wParam = e.key;
    // The low bits hold a repeat count of 1. Bit 29 means Alt is held, bit 30 that the key was
    // down before, bit 31 a release: the first F4 press under Alt gives 0x20000001 and its release
    // 0xE0000001.
    DWORD lp = 1;
    if (alt && e.key != VK_MENU) lp |= 1u << 29;
    if (!press || e.repeat || was_down) lp |= 1u << 30;
    if (!press) lp |= 1u << 31;
    q.msg.lParam = static_cast<LPARAM>(lp);
    // Characters go with the press (with Alt they become WM_SYSCHAR), not with Ctrl alone.
    bool ctrl_only =
        (e.modifiers & display::modifier::Control) && !(e.modifiers & display::modifier::Alt);
    // Clearing the text on release keeps a character from being typed twice. Ctrl with Alt keeps
    // its text, because many keyboard layouts type characters that way.
    if (!press || ctrl_only) q.input.text.clear();
    post_input(std::move(q));
}

void close_request(const display::Event& e) {
    HWND hwnd = window_from_surface(e.surface);
    Window* w = find_window(hwnd);
    if (!w) return;
    if (w->style & WS_DISABLED) {
        bring_popup_forward(hwnd);
        return;
    }
    QueuedMessage q;
    // Queued rather than carried out, so it waits behind earlier input and the program can still
    // refuse when WM_SYSCOMMAND or WM_CLOSE arrives.
    q.msg = MSG{hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, 0, {}};
    post_input(std::move(q));
}

void configure(const display::Event& e) {
    HWND hwnd = window_from_surface(e.surface);
    Window* w = find_window(hwnd);
    if (!w || e.rect.empty()) return;
    RECT r = to_rect(e.rect);
    // A report of the geometry already stored sends no messages and repaints nothing.
    if (r.left == w->rect.left && r.top == w->rect.top && r.right == w->rect.right &&
        r.bottom == w->rect.bottom)
        return;
    const bool resized = r.right - r.left != w->rect.right - w->rect.left ||
                         r.bottom - r.top != w->rect.bottom - w->rect.top;
    // Stored before the layout and the messages, so handlers that ask for the window's place get
    // the new one.
    w->rect = r;
    // Only the ordinary state updates this, so a maximised or minimised window keeps the rectangle
    // to go back to.
    if (!w->minimized && !w->maximized) w->normal_rect = r;
    // A move keeps what the window shows; only a new size needs painting.
    if (resized) invalidate_window(*w, nullptr, true, true);
    NonClientLayout l = layout_non_client(*w);
    SendMessageA(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(l.client.right - l.client.left, l.client.bottom - l.client.top));
    // The WM_SIZE handler may have destroyed the window. r and l are local copies, so they still
    // serve: a window at x 100 with its client area 4 in reports 104.
    if (find_window(hwnd))
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(r.left + l.client.left, r.top + l.client.top));
}

// The desktop maximised or restored the window itself, or answered a request
// with another state than asked: the window system's picture follows it.
void state_changed(const display::Event& e) {
    HWND hwnd = window_from_surface(e.surface);
    Window* w = find_window(hwnd);
    if (!w) return;
    const bool maximized = e.show_state == display::ShowState::Maximized;
    const bool minimized = e.show_state == display::ShowState::Minimized;
    if (w->maximized == maximized && w->minimized == minimized) return;
    if (maximized && !w->maximized && !w->minimized) w->normal_rect = w->rect;
    w->maximized = maximized;
    w->minimized = minimized;
    w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (minimized ? WS_MINIMIZE : 0) |
               (maximized ? WS_MAXIMIZE : 0);
    invalidate_window(*w, nullptr, true, true);
    NonClientLayout l = layout_non_client(*w);
    SendMessageA(hwnd, WM_SIZE,
                 minimized   ? SIZE_MINIMIZED
                 : maximized ? SIZE_MAXIMIZED
                             : SIZE_RESTORED,
                 MAKELPARAM(l.client.right - l.client.left, l.client.bottom - l.client.top));
}

void expose(const display::Event& e) {
    if (Window* w = find_window(window_from_surface(e.surface))) {
        RECT r = to_rect(e.rect);
        invalidate_window(*w, rect_empty(r) ? nullptr : &r, true, true);
    }
}

// Nothing shows the window any more: it goes the way DestroyWindow takes it,
// and a main window's going ends the application.
void surface_gone(const display::Event& e) {
    if (HWND hwnd = window_from_surface(e.surface)) DestroyWindow(hwnd);
}

void focus_in(const display::Event& e) {
    HWND hwnd = window_from_surface(e.surface);
    if (!find_window(hwnd)) return;
    if (!IsWindowEnabled(hwnd))
        bring_popup_forward(hwnd);
    else
        activate_window(hwnd, WA_ACTIVE);
}

void focus_out(const display::Event& e) {
    SystemState& s = state();
    // Keys released while another client had the keyboard are never seen.
    s.alt_alone = false;
    s.f10_asked_context_menu = false;
    s.keys_down.clear();
    // Another application has the activation: no window of ours is active,
    // and the one that was draws itself so.
    HWND hwnd = window_from_surface(e.surface);
    if (e.deactivated && hwnd && hwnd == s.active) activate_window(nullptr, WA_INACTIVE);
}

void invalidate_all() {
    state().windows.for_each([](std::uintptr_t, const Window& w) {
        invalidate_window(const_cast<Window&>(w), nullptr, true, true);
    });
}

void screen_changed() {
    // New settings may also mean a new theme.
    appearance_changed();
    // Windows that filled the screen, or were maximised, follow its new size.
    display::Size screen = backend()->metrics().screen;
    // The loop runs over a copy of the handles, because SetWindowPos can run code that creates or
    // destroys windows; each is looked up again.
    for (std::uintptr_t h : state().windows.handles()) {
        Window* w = state().windows.find(h);
        if (!w || w->owner) continue;
        // Where the unit is a character cell, a window at the top left corner is taken to fill the
        // screen.
        bool cells = backend()->metrics().unit == display::Metrics::Unit::Cell;
        if (w->maximized || (cells && w->rect.left == 0 && w->rect.top == 0))
            SetWindowPos(w->handle, nullptr, 0, 0, screen.width, screen.height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The bar's height or the client edge may differ: windows hear their new
    // client size, boxes and the open menu are laid out again.
    for (std::uintptr_t h : state().windows.handles()) {
        Window* w = state().windows.find(h);
        // Message boxes are left to boxes_screen_changed below, which lays them out itself.
        if (!w || find_box(w->handle)) continue;
        NonClientLayout l = layout_non_client(*w);
        SendMessageA(w->handle, WM_SIZE,
                     w->minimized   ? SIZE_MINIMIZED
                     : w->maximized ? SIZE_MAXIMIZED
                                    : SIZE_RESTORED,
                     MAKELPARAM(l.client.right - l.client.left, l.client.bottom - l.client.top));
    }
    boxes_screen_changed();
    // Repainting waits until the windows and boxes have their new layout.
    invalidate_all();
    menu_screen_changed();
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> tops;
    for (std::uintptr_t h : state().windows.handles()) {
        Window* w = state().windows.find(h);
        if (w && !w->owner) tops.push_back(w->handle);
    }
    return tops;
}

void tell_session_end(bool ending) {
    for (HWND h : top_level_windows())
        if (find_window(h)) SendMessageA(h, WM_ENDSESSION, ending ? TRUE : FALSE, 0);
}

void finish_session() {
    // Whoever listens hears of it before the process ends.
    if (ui_observed()) ui_notify(ui::EventKind::SessionEnding, ui::NodeId{});
    if (state().session_end_handler) state().session_end_handler();
}

// A signal ends the process whatever the windows answer.
void session_end() {
    // A refusal changes only what the windows are told, WM_ENDSESSION with FALSE; finish_session
    // follows either way.
    bool agreed = query_end_session();
    tell_session_end(agreed);
    finish_session();
}

bool is_input(const display::Event& e) {
    using K = display::EventKind;
    return e.kind == K::ButtonPress || e.kind == K::ButtonRelease || e.kind == K::PointerMotion ||
           e.kind == K::KeyPress || e.kind == K::KeyRelease;
}

// Whether the key filter holds this key back.
bool filter_holds(const display::Event& e) {
    SystemState& s = state();
    using K = display::EventKind;
    if (!s.key_filter || (e.kind != K::KeyPress && e.kind != K::KeyRelease)) return false;
    // Modifier bits are handed to the filter as they are, so both sets must share their values.
    static_assert(ui::key_modifiers::Shift == display::modifier::Shift &&
                  ui::key_modifiers::Control == display::modifier::Control &&
                  ui::key_modifiers::Alt == display::modifier::Alt);
    // Mouse button bits are masked out, so the filter sees the keyboard's modifiers alone.
    constexpr unsigned keyboard =
        display::modifier::Shift | display::modifier::Control | display::modifier::Alt;
    ui::Key k{e.kind == K::KeyPress,  e.key,  e.keysym, e.keycode,
              e.modifiers & keyboard, e.text, e.time_ms};
    // Copy: the filter may replace itself.
    ui::KeyFilter filter = s.key_filter;
    return filter(k);
}

// Declared early because the two functions below call it, and its definition follows them.
void take_event(const display::Event& e);

void handle_event(const display::Event& e) {
    SystemState& s = state();
    // Behind a held key all input waits its turn, so nothing overtakes it.
    if (is_input(e) && (!s.held_input.empty() || filter_holds(e))) {
        s.held_input.push_back(e);
        return;
    }
    take_event(e);
}

// Input the key filter has let go, in the order it came; stops at a key the
// filter holds again.
int take_released_input() {
    SystemState& s = state();
    int taken = 0;
    while (s.held_verdict && !s.held_input.empty()) {
        // A verdict settles the key at the front only; true means the filter has used the key up,
        // so it is dropped.
        bool consumed = *s.held_verdict;
        // Cleared before the event is taken, so a verdict given while it is being handled is not
        // wiped out.
        s.held_verdict.reset();
        display::Event first = std::move(s.held_input.front());
        s.held_input.pop_front();
        if (!consumed) take_event(first);
        // Dropped keys count too, since the queue did move on.
        ++taken;
        // Later events go on until the filter holds one. With A held, then a click, then B,
        // letting A go also delivers the click, and B is then offered to the filter.
        while (!s.held_input.empty() && !s.held_verdict) {
            if (filter_holds(s.held_input.front())) break;
            display::Event next = std::move(s.held_input.front());
            s.held_input.pop_front();
            take_event(next);
            ++taken;
        }
    }
    // A verdict left over with nothing to settle would otherwise decide the next held key before
    // the filter's owner had seen it.
    if (s.held_input.empty()) s.held_verdict.reset();
    return taken;
}

// An open menu sees input first; the rest goes to the window it is for.
void take_input(const display::Event& e, const Input& in) {
    SystemState& s = state();
    if (const std::uint32_t serial = in.grab_serial()) s.last_press_serial = serial;
    if (menu_take_event(e, &in)) {
        s.last_click_window = nullptr;
        return;
    }
    if (in.kind == Input::Kind::KeyDown || in.kind == Input::Kind::KeyUp)
        key_event(in);
    else
        mouse_event(in);
}

void take_event(const display::Event& e) {
    // Two presses make a double-click only with nothing in between: a key, or
    // an event a menu took, starts over.
    if (e.kind == display::EventKind::KeyPress) state().last_click_window = nullptr;
    if (Input in; input_from_event(e, in)) {
        take_input(e, in);
        return;
    }
    // Exposes, moves and losses of the open menus' surfaces are the loop's.
    if (menu_take_event(e, nullptr)) return;
    using K = display::EventKind;
    switch (e.kind) {
        case K::ButtonPress:
        case K::ButtonRelease:
        case K::PointerMotion:
        case K::KeyPress:
        case K::KeyRelease:
            break;  // input, taken above
        case K::CloseRequest:
            close_request(e);
            break;
        case K::Expose:
            expose(e);
            break;
        case K::Configure:
            configure(e);
            break;
        case K::StateChanged:
            state_changed(e);
            break;
        case K::SurfaceGone:
            surface_gone(e);
            break;
        case K::FocusIn:
            focus_in(e);
            break;
        case K::FocusOut:
            focus_out(e);
            break;
        case K::ScreenChanged:
            screen_changed();
            break;
        case K::Repaint:
            invalidate_all();
            break;
        case K::SessionEnd:
            session_end();
            break;
        case K::DisplayLost:
            lose_display(e.text);
            break;
    }
}

}  // namespace

bool input_from_event(const display::Event& e, Input& in) {
    using K = display::EventKind;
    using I = Input::Kind;
    // For anything but mouse and key events this returns false and leaves in untouched.
    switch (e.kind) {
        case K::ButtonPress:
            in.kind = I::Press;
            break;
        case K::ButtonRelease:
            in.kind = I::Release;
            break;
        case K::PointerMotion:
            in.kind = I::Motion;
            break;
        case K::KeyPress:
            in.kind = I::KeyDown;
            break;
        case K::KeyRelease:
            in.kind = I::KeyUp;
            break;
        default:
            return false;
    }
    in.surface = e.surface;
    in.screen = e.screen_position;
    in.button = e.button;
    in.modifiers = e.modifiers;
    in.key = e.key;
    in.repeat = e.repeat;
    in.text = e.text;
    in.latin = e.latin;
    in.time_ms = e.time_ms;
    in.serial = e.serial;
    return true;
}

void ui::set_key_filter(KeyFilter filter) {
    SystemState& s = state();
    s.key_filter = std::move(filter);
    // Nobody is left to let go what was held: it goes on as it came.
    if (!s.key_filter && !s.held_input.empty() && !s.held_verdict) s.held_verdict = false;
}

void ui::release_held_key(bool consumed) {
    SystemState& s = state();
    // This only records the verdict; the next pump_display_events acts on it, so the caller is not
    // re-entered from here. With nothing held the call has no effect.
    if (!s.held_input.empty()) s.held_verdict = consumed;
}

bool query_end_session() {
    bool agreed = true;
    for (HWND h : top_level_windows())
        if (find_window(h) && !SendMessageA(h, WM_QUERYENDSESSION, 0, 0)) agreed = false;
    return agreed;
}

void end_session(bool ending) {
    // With false the windows learn that the session goes on after all, and neither the listeners
    // nor the handler is called.
    tell_session_end(ending);
    if (ending) finish_session();
}

void set_session_end_handler(std::function<void()> handler) {
    state().session_end_handler = std::move(handler);
}

int pump_display_events() {
    SystemState& s = state();
    // Released input goes first, as it arrived before anything still waiting in the back end.
    int handled = take_released_input();
    display::Event e;
    for (;;) {
        // Queued and held input count together: 9,990 queued and 10 held already stop the reading.
        // It is worked out anew on each round, so the flag clears once the program catches up.
        s.input_held_back = s.input.size() + s.held_input.size() >= input_limit;
        // The limit is tested before next_event, so no event is taken from the back end and then
        // left without a place.
        if (s.input_held_back || !backend() || !backend()->next_event(e)) break;
        handle_event(e);
        ++handled;
    }
    return handled;
}

}  // namespace window_system
