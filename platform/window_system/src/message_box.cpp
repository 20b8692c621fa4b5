#include "message_box.h"

#include <memory>
#include <optional>

#include "display/backend.h"
#include "message_box_layout.h"
#include "modal_loop.h"
#include "modal_ui.h"
#include "monitors.h"
#include "non_client.h"
#include "painting.h"
#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "ui_observers.h"
#include "window_internals.h"
#include "window_objects.h"

namespace window_system {

namespace {

constexpr const char* box_class = "#32770";

MessageBoxModel* box_of(HWND hwnd) {
    return find_box(hwnd);
}

MeasureText measurer() {
    return [](std::string_view text) { return backend()->measure_text(text); };
}

void finish(MessageBoxModel& box, int result) {
    if (box.done) return;
    box.done = true;
    box.result = result;
}

int pushed_button(const MessageBoxModel& box) {
    if (box.pressed >= 0 && box.pointer_on_pressed) return box.pressed;
    return box.space_pushed;
}

void invalidate_buttons(HWND hwnd, const MessageBoxModel& box) {
    for (const MessageBoxButton& b : box.layout.buttons) InvalidateRect(hwnd, &b.rect, TRUE);
}

void paint(HWND hwnd, MessageBoxModel& box) {
    Window* w = find_window(hwnd);
    // The frame is painted over the whole window, so a frame repaint needs
    // the client drawn again after it.
    if (w->frame_pending) invalidate_window(*w, nullptr, true, true);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    POINT origin{};
    if (display::Painter* p = paint_dc_painter(dc, &origin)) {
        paint_message_box(box.layout, box.focused, pushed_button(box), backend()->metrics(),
                          measurer(), *p, {origin.x, origin.y});
    }
    EndPaint(hwnd, &ps);
    if ((w = find_window(hwnd)) && !box.layout.buttons.empty()) {
        // Where a terminal rests its cursor: on the focused button's label.
        POINT label = message_box_label_origin(box.layout.buttons[box.focused], measurer());
        NonClientLayout l = layout_non_client(*w);
        backend()->set_cursor_hint(w->surface,
                                   display::Point{l.client.left + label.x, l.client.top + label.y});
    }
}

// Enter, Space and Escape act when their key comes back up, and only if the
// press began while the box was up. That keeps a whole key stroke inside the
// box: the key that opened it (its press went to the owner) cannot close it,
// and the owner never gets a release whose press it did not see.
void key_down(HWND hwnd, MessageBoxModel& box, WPARAM key, LPARAM lparam) {
    bool began_here = !(lparam & (1 << 30));
    if (!began_here) return;
    int count = static_cast<int>(box.layout.buttons.size());
    switch (key) {
        case VK_RETURN:
            box.fresh_keys[key] = box.focused;
            break;
        case VK_SPACE:
            box.fresh_keys[key] = box.focused;
            box.space_pushed = box.focused;
            invalidate_buttons(hwnd, box);
            break;
        case VK_ESCAPE:
            box.fresh_keys[key] = -1;
            break;
        case VK_TAB:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN: {
            if (count < 2 || box.space_pushed >= 0) break;
            int step = key == VK_LEFT || key == VK_UP ? count - 1 : 1;
            box.focused = (box.focused + step) % count;
            invalidate_buttons(hwnd, box);
            break;
        }
        default:
            break;
    }
}

void key_up(HWND hwnd, MessageBoxModel& box, WPARAM key) {
    auto it = box.fresh_keys.find(key);
    if (it == box.fresh_keys.end()) return;
    int button = it->second;
    box.fresh_keys.erase(it);
    if (key == VK_SPACE) {
        box.space_pushed = -1;
        invalidate_buttons(hwnd, box);
    }
    finish(box, button < 0 ? box.no_choice : box.layout.buttons[button].id);
}

POINT client_point(LPARAM lparam) {
    return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

LRESULT CALLBACK message_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    MessageBoxModel* box = box_of(hwnd);
    // A "#32770" window made by someone else, or the box before it is set up.
    if (!box) return DefWindowProcA(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_PAINT:
            paint(hwnd, *box);
            return 0;
        case WM_KEYDOWN:
            key_down(hwnd, *box, wparam, lparam);
            return 0;
        case WM_KEYUP:
            key_up(hwnd, *box, wparam);
            return 0;
        case WM_CHAR:
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            box->pressed = message_box_button_at(box->layout, client_point(lparam));
            box->pointer_on_pressed = box->pressed >= 0;
            if (box->pressed >= 0) {
                SetCapture(hwnd);
                invalidate_buttons(hwnd, *box);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (box->pressed >= 0) {
                bool on = message_box_button_at(box->layout, client_point(lparam)) == box->pressed;
                if (on != box->pointer_on_pressed) {
                    box->pointer_on_pressed = on;
                    invalidate_buttons(hwnd, *box);
                }
            }
            return 0;
        case WM_LBUTTONUP: {
            int pressed = box->pressed;
            bool on =
                pressed >= 0 && message_box_button_at(box->layout, client_point(lparam)) == pressed;
            box->pressed = -1;
            if (GetCapture() == hwnd) ReleaseCapture();
            if (pressed >= 0) invalidate_buttons(hwnd, *box);
            if (on) finish(*box, box->layout.buttons[pressed].id);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (box->pressed >= 0) {
                box->pressed = -1;
                invalidate_buttons(hwnd, *box);
            }
            return 0;
        case WM_COMMAND: {
            // A button pressed from outside, as a dialog's button would say so.
            int id = LOWORD(wparam);
            for (const MessageBoxButton& b : box->layout.buttons)
                if (b.id == id) {
                    finish(*box, id);
                    return 0;
                }
            if (id == IDCANCEL) finish(*box, box->no_choice);
            return 0;
        }
        case WM_CLOSE:
            finish(*box, box->no_choice);
            return 0;
        case WM_DESTROY:
            finish(*box, box->no_choice);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

bool box_class_ready() {
    if (const WindowClass* cls = find_class(box_class)) {
        if (cls->proc == message_box_proc) return true;
        set_error(ERROR_CLASS_ALREADY_EXISTS);
        return false;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = message_box_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = box_class;
    return RegisterClassA(&wc) != 0;
}

// What the system draws around the client area of a window of this style.
RECT non_client_insets(DWORD style) {
    Window probe;
    probe.style = style;
    probe.rect = {0, 0, 1000, 1000};
    NonClientLayout l = layout_non_client(probe);
    return {l.client.left, l.client.top, 1000 - l.client.right, 1000 - l.client.bottom};
}

// The caption row spans the client's width; keep the caption and close box readable.
int caption_width(const std::string& caption, DWORD style) {
    const display::Metrics& m = backend()->metrics();
    // The desktop's caption holds an icon and its buttons beside the title;
    // their size is its own, so keep a generous allowance for them.
    if (!m.draws_frame) return backend()->measure_text(caption).width + 10 * m.text_height;
    int width = backend()->measure_text(caption).width + 2 * m.menu_padding_x;
    if (style & WS_SYSMENU) width += backend()->measure_text(" X ").width;
    return width;
}

constexpr DWORD box_style = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Lays the box out for the metrics of now; returns the whole window's size.
SIZE lay_out(MessageBoxModel& box) {
    RECT insets = non_client_insets(box_style);
    box.layout = layout_message_box(backend()->metrics(), measurer(), box.text, box.buttons,
                                    caption_width(box.caption, box_style));
    box.focused = std::min<int>(box.focused, static_cast<int>(box.layout.buttons.size()) - 1);
    return {box.layout.client.cx + insets.left + insets.right,
            box.layout.client.cy + insets.top + insets.bottom};
}

void hand_back_activation(HWND to, HWND box) {
    if (!to || !IsWindow(to) || !IsWindowEnabled(to)) return;
    SetActiveWindow(to);
    // The owner's own activation handling may already have put the focus
    // somewhere of its choosing; only fill the gap the box leaves.
    HWND focus = GetFocus();
    if (GetActiveWindow() == to && (!focus || focus == box)) SetFocus(to);
}

}  // namespace

MessageBoxModel* find_box(HWND hwnd) {
    for (const std::shared_ptr<MessageBoxModel>& b : state().modal.boxes)
        if (b->hwnd == hwnd) return b.get();
    return nullptr;
}

void boxes_screen_changed() {
    // New metrics (a new desktop font, say): every box is laid out again,
    // keeps its centre and stays on its monitor. In a terminal nobody moves a
    // box: it goes back over its owner, wherever a storm of resizes pushed it.
    const bool cells = backend() && backend()->metrics().unit == display::Metrics::Unit::Cell;
    std::vector<std::shared_ptr<MessageBoxModel>> boxes = state().modal.boxes;
    for (const std::shared_ptr<MessageBoxModel>& box : boxes) {
        Window* w = find_window(box->hwnd);
        if (!w || !backend()) continue;
        SIZE size = lay_out(*box);
        Window* owner = find_window(box->owner);
        RECT centre_on = cells && owner ? owner->rect : w->rect;
        RECT at = place_message_box(size, &centre_on, work_area_for(centre_on));
        SetWindowPos(box->hwnd, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (Window* again = find_window(box->hwnd)) invalidate_window(*again, nullptr, true, true);
    }
}

}  // namespace window_system

using namespace window_system;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (owner && !find_window(owner)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!backend()) {
        set_error(ERROR_NOT_READY);
        return 0;
    }
    if (!box_class_ready()) return 0;

    auto box = std::make_shared<MessageBoxModel>();
    box->owner = owner;
    std::vector<std::pair<int, std::string>> buttons{{IDOK, "OK"}};
    // Every other type is shown as a plain OK box.
    if ((type & MB_TYPEMASK) == MB_OKCANCEL) {
        buttons.emplace_back(IDCANCEL, "Cancel");
        box->no_choice = IDCANCEL;
    }
    std::string title = caption ? caption : "Error";
    box->caption = title;
    box->text = text ? text : "";
    box->buttons = buttons;
    SIZE size = lay_out(*box);
    Window* o = find_window(owner);
    bool over_owner = o && (o->style & WS_VISIBLE) && !o->minimized;
    RECT at = place_message_box(size, over_owner ? &o->rect : nullptr,
                                over_owner ? work_area_for(o->rect) : primary_work_area());

    HWND previous_active = GetActiveWindow();
    HWND hwnd =
        CreateWindowExA(WS_EX_DLGMODALFRAME, box_class, title.c_str(), box_style, at.left, at.top,
                        at.right - at.left, at.bottom - at.top, owner, nullptr, nullptr, nullptr);
    if (!hwnd) return 0;
    box->hwnd = hwnd;
    state().modal.boxes.push_back(box);

    // Only the box that disabled the owner enables it again: a second box of
    // the same owner must leave it disabled for the first.
    bool disabled_owner = owner && IsWindow(owner) && !EnableWindow(owner, FALSE);
    if (IsWindow(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
        SetActiveWindow(hwnd);
        SetFocus(hwnd);
    }

    std::optional<int> quit = run_modal_loop([&] { return box->done || !IsWindow(hwnd); }, nullptr);
    int result = box->done ? box->result : box->no_choice;

    if (GetCapture() == hwnd) ReleaseCapture();
    // Activation moves before the box goes, so it lands where the user was
    // and not on whatever happens to be next.
    if (owner && IsWindow(owner)) {
        if (disabled_owner) EnableWindow(owner, TRUE);
        hand_back_activation(IsWindowEnabled(owner) ? owner : enabled_popup_of(owner, hwnd), hwnd);
    } else if (!owner && previous_active != hwnd) {
        hand_back_activation(previous_active, hwnd);
    }
    std::erase(state().modal.boxes, box);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    ui_turn();
    if (quit) PostQuitMessage(*quit);
    return result;
}
