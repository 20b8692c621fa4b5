#include "modal_loop.h"

#include "message_queue.h"
#include "system_access.h"
#include "ui_observers.h"
#include "wait.h"
#include "window_system/window_system.h"

namespace window_system {

std::optional<int> run_modal_loop(const std::function<bool()>& done,
                                  const std::function<bool(const QueuedMessage&)>& take) {
    // What the loop opened is told before it takes its first input.
    ui_turn();
    while (!done()) {
        QueuedMessage q;
        if (take_queued(q, nullptr, 0, 0, true)) {
            if (q.msg.message == WM_QUIT) return static_cast<int>(q.msg.wParam);
            if (take && take(q)) continue;
            TranslateMessage(&q.msg);
            DispatchMessageA(&q.msg);
            continue;
        }
        // Reading the display may have settled it.
        if (done()) break;
        if (!backend()) {
            // The quit this posts ends the loop at its next turn.
            lose_display("no display is connected");
            continue;
        }
        wait_idle();
    }
    return std::nullopt;
}

}  // namespace window_system
