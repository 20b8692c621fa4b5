/*
 * Hands out messages in a fixed order: posted ones, then input, then a pending quit, then a
 * WM_PAINT made up on the spot for a window that needs one. GetMessageA, PeekMessageA and
 * WaitMessage all draw on take_queued, which also records each removed message and its input in
 * the shared state. TranslateMessage, GetMessageTime and GetMessagePos read that record, so a key
 * press must be translated before the next message is removed. SendMessageA and DispatchMessageA
 * call the window procedure directly.
 */
#include "message_queue.h"

#include <algorithm>
#include <cerrno>

#include "display/kit/clock.h"
#include "input_events.h"
#include "modal_loop.h"
#include "rects.h"
#include "system_access.h"
#include "system_state.h"
#include "ui_observers.h"
#include "wait.h"
#include "window_objects.h"

namespace window_system {

namespace {

// PostMessageA alone checks this; input and the characters TranslateMessage makes are queued
// without it.
constexpr std::size_t posted_limit = 10000;

// A handle of -1 asks for messages that belong to no window, a null one for messages of any kind
// of target. A min and max of 0 turn the range test off; otherwise both ends are included.
bool matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

// Searches from the front, so the oldest match wins and messages that don't match keep their
// place.
bool take_from(std::deque<QueuedMessage>& queue, QueuedMessage& out, HWND hwnd, UINT min, UINT max,
               bool remove) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        // A message for a window that is gone is dropped quietly.
        if (it->msg.hwnd && !find_window(it->msg.hwnd)) {
            it = queue.erase(it);
            if (it == queue.end()) break;
            --it;
            continue;
        }
        if (!matches(it->msg, hwnd, min, max)) continue;
        if (remove) {
            out = std::move(*it);
            queue.erase(it);
        } else {
            out = *it;
        }
        return true;
    }
    return false;
}

// WM_PAINT is never stored: it is derived from the window's state, so it comes back on each call
// until the invalid area and frame_pending are cleared. Removing it does not clear them.
bool take_paint(LPMSG out, HWND hwnd, UINT min, UINT max) {
    bool found = false;
    state().windows.for_each([&](std::uintptr_t h, const Window& w) {
        if (found || !(w.style & WS_VISIBLE) || w.minimized || w.painting) return;
        if (rect_empty(w.invalid) && !w.frame_pending) return;
        MSG m{reinterpret_cast<HWND>(h), WM_PAINT, 0, 0, now_ms(), {}};
        if (!matches(m, hwnd, min, max)) return;
        *out = m;
        found = true;
    });
    return found;
}

bool take_message(LPMSG out, HWND hwnd, UINT min, UINT max, bool remove) {
    QueuedMessage q;
    if (!take_queued(q, hwnd, min, max, remove)) return false;
    *out = q.msg;
    return true;
}

}  // namespace

bool take_queued(QueuedMessage& out, HWND hwnd, UINT min, UINT max, bool remove) {
    SystemState& s = state();
    // Runs before the search, so whatever it queues can be found in this same call.
    pump_display_events();
    bool found = take_from(s.posted, out, hwnd, min, max, remove) ||
                 take_from(s.input, out, hwnd, min, max, remove);
    // The quit ignores the window filter but obeys the message range, and it waits until neither
    // queue has a match.
    if (!found && s.quit_pending &&
        ((min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max))) {
        out = QueuedMessage{};
        out.msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quit_code), 0, now_ms(), {}};
        if (remove) s.quit_pending = false;
        found = true;
    }
    if (!found) {
        // take_paint fills only the message, so the rest of the record is reset first; the
        // has_input test below reads it.
        out = QueuedMessage{};
        found = take_paint(&out.msg, hwnd, min, max);
    }
    // A peek leaves the record alone, since the message has not been handed over yet.
    if (found && remove) {
        s.last_message = out.msg;
        if (out.has_input)
            s.last_input = out.input;
        else
            s.last_input.reset();
    }
    return found;
}

DWORD now_ms() {
    // The cast keeps the low 32 bits, so the time wraps to 0 about every 49.7 days; compare times
    // by unsigned subtraction.
    return static_cast<DWORD>(display::kit::now_us() / 1000);
}

void post_input(QueuedMessage message) {
    message.msg.time = now_ms();
    state().input.push_back(std::move(message));
}

// Waits for and removes the next message; false on WM_QUIT.
bool next_message(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    for (;;) {
        if (take_message(msg, hwnd, min, max, true)) {
            if (msg->message != WM_QUIT) return true;
            // The loop ends: the observers hear how it left things.
            ui_turn();
            return false;
        }
        if (!backend()) {
            lose_display("no display is connected");
            continue;
        }
        // Reached only when nothing matches the filter; the loop then searches again from the
        // start.
        wait_idle();
    }
}

}  // namespace window_system

using namespace window_system;

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (hwnd && !find_window(hwnd)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (state().posted.size() >= posted_limit) {
        set_error(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    QueuedMessage q;
    q.msg = MSG{hwnd, message, wparam, lparam, now_ms(), {}};
    state().posted.push_back(std::move(q));
    return TRUE;
}

// Only the calling thread can be addressed. The message carries no window, so DispatchMessageA
// ignores it and the caller's own loop has to handle it.
BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
    if (thread != GetCurrentThreadId()) {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PostMessageA(nullptr, message, wparam, lparam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return w->proc(hwnd, message, wparam, lparam);
}

BOOL InSendMessage() {
    return FALSE;
}

// Sets a flag instead of queueing, so messages already waiting are delivered first. A second call
// before the quit is taken replaces the exit code.
void PostQuitMessage(int exit_code) {
    state().quit_pending = true;
    state().quit_code = exit_code;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    if (!msg) {
        set_error(ERROR_INVALID_PARAMETER);
        // This is neither TRUE nor FALSE: a loop that only tests for non-zero carries on after
        // such an error.
        return -1;
    }
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !find_window(hwnd)) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    return next_message(msg, hwnd, min, max) ? TRUE : FALSE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    if (!msg) {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's msg stays untouched when nothing matches.
    MSG m{};
    if (!take_message(&m, hwnd, min, max, (remove & PM_REMOVE) != 0)) return FALSE;
    *msg = m;
    return TRUE;
}

BOOL WaitMessage() {
    MSG m;
    // Peeks without removing, so the message that ends the wait is still there for the caller. A
    // window waiting to be painted ends it too.
    while (!take_message(&m, nullptr, 0, 0, false)) {
        if (!backend()) return FALSE;
        wait_idle();
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    SystemState& s = state();
    // The characters ride with the key press that made them, when msg is it.
    const MSG& last = s.last_message;
    if (!s.last_input || last.hwnd != msg->hwnd || last.message != msg->message ||
        last.wParam != msg->wParam || last.lParam != msg->lParam)
        return FALSE;
    std::string text = s.last_input->text;
    // With Alt a key names an access key, and those are Latin letters: a key
    // of a non-Latin layout gives the letter it has in the Latin one.
    const bool ascii = text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80;
    if (msg->message == WM_SYSKEYDOWN && !ascii && s.last_input->latin)
        text = std::string(1, s.last_input->latin);
    if (text.empty()) return FALSE;
    UINT char_message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // Sends one message per byte, so a two-byte text gives two. They go to the posted queue, which
    // is searched before input, and so arrive ahead of the next key press.
    for (unsigned char c : text) {
        QueuedMessage q;
        q.msg = MSG{msg->hwnd, char_message, c, msg->lParam, now_ms(), msg->pt};
        state().posted.push_back(std::move(q));
    }
    // Keeps a second call on the same WM_KEYDOWN from posting its characters twice.
    s.last_input->text.clear();
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    Window* w = find_window(msg->hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The count is taken before the call and the window looked up again after it, because the
    // procedure may destroy the window.
    unsigned paints = w->paint_count;
    LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A window procedure that never paints would get WM_PAINT forever.
        if (Window* after = find_window(msg->hwnd); after && after->paint_count == paints) {
            after->invalid = {};
            after->erase_pending = after->frame_pending = false;
        }
    }
    return r;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!proc) return 0;
    return proc(hwnd, message, wparam, lparam);
}

DWORD GetMessageTime() {
    return state().last_message.time;
}

DWORD GetMessagePos() {
    const POINT& p = state().last_message.pt;
    return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}
