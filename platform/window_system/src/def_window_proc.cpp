#include <cstring>

#include "display/backend.h"
#include "menu_loop.h"
#include "non_client.h"
#include "painting.h"
#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "window_objects.h"

using namespace window_system;

namespace {

bool shift_held() {
    // This goes by the last recorded input event, not the live keyboard; before any input, Shift
    // counts as up.
    const std::optional<Input>& in = state().last_input;
    return in && (in->modifiers & display::modifier::Shift);
}

// Shift+F10 and the context-menu key: the keyboard's request, at no point.
void keyboard_context_menu(HWND hwnd) {
    // The full-width -1 marks a request without a point. MAKELPARAM(-1, -1) would not do, as it
    // leaves the upper half of a 64-bit LPARAM zero.
    SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
}

LRESULT system_command(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    switch (wparam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_MOUSEMENU:
            track_menu_bar_by_mouse(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)},
                                    opening_press());
            return 0;
        case SC_KEYMENU:
            track_menu_bar_by_keyboard(hwnd, static_cast<unsigned>(lparam), opening_press());
            return 0;
        default:
            return 0;
    }
}

// Where the desktop moves and sizes windows itself, a press on the caption or
// a border we draw hands the drag to it.
void begin_desktop_drag(const Window& w, LRESULT hit) {
    // The desktop wants the serial of the press that starts the drag, so nothing happens unless
    // the last input is still that press.
    const std::optional<Input>& press = state().last_input;
    if (!backend() || !w.surface || !press || press->kind != Input::Kind::Press) return;
    using E = display::Backend::Edge;
    unsigned edges = 0;
    switch (hit) {
        case HTCAPTION:
            backend()->begin_move(w.surface, press->serial);
            return;
        case HTTOP:
            edges = unsigned(E::Top);
            break;
        case HTBOTTOM:
            edges = unsigned(E::Bottom);
            break;
        case HTLEFT:
            edges = unsigned(E::Left);
            break;
        case HTRIGHT:
            edges = unsigned(E::Right);
            break;
        case HTTOPLEFT:
            edges = unsigned(E::Top) | unsigned(E::Left);
            break;
        case HTTOPRIGHT:
            edges = unsigned(E::Top) | unsigned(E::Right);
            break;
        case HTBOTTOMLEFT:
            edges = unsigned(E::Bottom) | unsigned(E::Left);
            break;
        case HTBOTTOMRIGHT:
            edges = unsigned(E::Bottom) | unsigned(E::Right);
            break;
        default:
            return;
    }
    // Sizing needs WS_THICKFRAME; a caption move has already returned above and works without it.
    if (w.style & WS_THICKFRAME) backend()->begin_resize(w.surface, edges, press->serial);
}

LRESULT nc_create(Window* w, LPARAM lparam) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
    if (cs && cs->lpszName) w->text = cs->lpszName;
    return TRUE;
}

LRESULT erase_background(HWND hwnd, Window* w, WPARAM wparam) {
    display::Rgb colour;
    if (!brush_colour(w->window_class->background, colour)) return 0;
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(reinterpret_cast<HDC>(wparam), &client, w->window_class->background);
    return 1;
}

LRESULT paint(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT set_text(Window* w, LPARAM lparam) {
    w->text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
    if (w->surface && backend()) backend()->set_title(w->surface, w->text);
    w->frame_pending = true;
    return TRUE;
}

LRESULT get_text(Window* w, WPARAM wparam, LPARAM lparam) {
    auto* buffer = reinterpret_cast<LPSTR>(lparam);
    if (!buffer || wparam == 0) return 0;
    std::size_t n = std::min<std::size_t>(w->text.size(), wparam - 1);
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT nc_button_down(HWND hwnd, Window* w, WPARAM wparam, LPARAM lparam) {
    state().nc_press = {hwnd, static_cast<LRESULT>(wparam)};
    begin_desktop_drag(*w, static_cast<LRESULT>(wparam));
    if (wparam == HTMENU) SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lparam);
    return 0;
}

// The close box closes only when pressed and let go on it.
LRESULT nc_button_up(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    const NonClientPress& press = state().nc_press;
    bool close = press.hwnd == hwnd && press.hit == HTCLOSE && wparam == HTCLOSE;
    state().nc_press = {};
    if (close) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lparam);
    return 0;
}

LRESULT nc_double_click(HWND hwnd, Window* w, WPARAM wparam, LPARAM lparam) {
    if (wparam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
        SendMessageA(hwnd, WM_SYSCOMMAND, w->maximized ? SC_RESTORE : SC_MAXIMIZE, lparam);
    return 0;
}

LRESULT right_button_up(HWND hwnd, LPARAM lparam) {
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(hwnd, &p);
    SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
    return 0;
}

LRESULT context_menu(Window* w, WPARAM wparam, LPARAM lparam) {
    // A child's request is its parent's to answer (no child windows
    // are made yet); a top-level window has nothing of its own to open.
    if ((w->style & WS_CHILD) && w->owner && find_window(w->owner))
        return SendMessageA(w->owner, WM_CONTEXTMENU, wparam, lparam);
    return 0;
}

// Alt+F4 closes; Shift+F10 asks for the context menu.
LRESULT sys_key_down(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    if (wparam == VK_F4 && (lparam & (1 << 29)) && !(lparam & (1 << 30)))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (wparam == VK_F10 && shift_held()) {
        state().f10_asked_context_menu = true;
        if (!(lparam & (1 << 30))) keyboard_context_menu(hwnd);
    }
    return 0;
}

// The context-menu key opens on its release; F10 and Alt let go alone open the bar.
LRESULT key_up(HWND hwnd, UINT message, WPARAM wparam) {
    if (wparam == VK_APPS && message == WM_KEYUP) {
        keyboard_context_menu(hwnd);
        return 0;
    }
    // With Shift, F10 asked for the context menu instead, whichever
    // key is let go first.
    if (wparam == VK_F10 && state().f10_asked_context_menu) {
        state().f10_asked_context_menu = false;
        return 0;
    }
    if ((wparam == VK_F10 || (wparam == VK_MENU && state().alt_alone)) && GetMenu(hwnd)) {
        state().alt_alone = false;
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
    }
    return 0;
}

// Alt with a letter opens the bar at that letter's menu.
LRESULT sys_char(HWND hwnd, WPARAM wparam) {
    if (wparam != VK_ESCAPE && GetMenu(hwnd))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam));
    return 0;
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (message) {
        case WM_NCCREATE:
            return nc_create(w, lparam);
        case WM_NCHITTEST:
            return hit_test(*w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        case WM_NCPAINT:
            w->frame_pending = true;
            paint_frame_now(*w);
            return 0;
        case WM_NCACTIVATE:
            w->frame_pending = true;
            return TRUE;
        case WM_ERASEBKGND:
            return erase_background(hwnd, w, wparam);
        case WM_PAINT:
            return paint(hwnd);
        case WM_SETTEXT:
            return set_text(w, lparam);
        case WM_GETTEXT:
            return get_text(w, wparam, lparam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->text.size());
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            return system_command(hwnd, wparam, lparam);
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE && !w->minimized) SetFocus(hwnd);
            return 0;
        case WM_NCLBUTTONDOWN:
            return nc_button_down(hwnd, w, wparam, lparam);
        case WM_NCLBUTTONUP:
            return nc_button_up(hwnd, wparam, lparam);
        case WM_NCLBUTTONDBLCLK:
            return nc_double_click(hwnd, w, wparam, lparam);
        case WM_RBUTTONUP:
            return right_button_up(hwnd, lparam);
        case WM_CONTEXTMENU:
            return context_menu(w, wparam, lparam);
        case WM_SYSKEYDOWN:
            return sys_key_down(hwnd, wparam, lparam);
        case WM_SYSKEYUP:
        case WM_KEYUP:
            return key_up(hwnd, message, wparam);
        case WM_SYSCHAR:
            return sys_char(hwnd, wparam);
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        default:
            return 0;
    }
}
