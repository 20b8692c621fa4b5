#include "wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "display/backend.h"
#include "display/kit/clock.h"
#include "input_events.h"
#include "rects.h"
#include "system_access.h"
#include "system_state.h"
#include "ui_observers.h"
#include "window_objects.h"
#include "window_system/wait_sources.h"

namespace window_system {

namespace {

using display::kit::now_us;

struct Prepared {
    int id = 0;
    WaitRequest request;
    int poll_index = -1;
};

// One poll over the display and every outside source, until one is ready or
// the nearest deadline passes.
void wait_for_input() {
    SystemState& s = state();
    std::vector<pollfd> fds;
    std::optional<std::uint64_t> deadline;
    auto take_deadline = [&](const std::optional<std::uint64_t>& d) {
        if (d) deadline = deadline ? std::min(*deadline, *d) : *d;
    };
    // While the input queue is full the display is not read, so its
    // descriptors would be ready for ever.
    std::vector<display::Backend::WaitItem> items;
    display::Backend* display = s.input_held_back ? nullptr : backend();
    if (display) display->wait_items(items);
    std::vector<int> item_index(items.size(), -1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].fd >= 0) {
            item_index[i] = static_cast<int>(fds.size());
            fds.push_back({items[i].fd, items[i].events, 0});
        }
        take_deadline(items[i].deadline_us);
    }
    std::vector<Prepared> prepared;
    // Copies: a source's callbacks may add or remove sources.
    std::vector<WaitSourceEntry> sources = s.wait_sources;
    for (const WaitSourceEntry& e : sources) {
        Prepared p{e.id, e.source.prepare ? e.source.prepare() : WaitRequest{}, -1};
        if (p.request.fd >= 0) {
            p.poll_index = static_cast<int>(fds.size());
            fds.push_back({p.request.fd, p.request.events, 0});
        }
        take_deadline(p.request.deadline_us);
        prepared.push_back(p);
    }
    if (fds.empty() && !deadline) {
        // Nothing can ever arrive.
        lose_display("no display is connected");
        return;
    }
    int timeout = -1;
    if (deadline) {
        std::uint64_t now = now_us();
        timeout = *deadline <= now ? 0
                                   : static_cast<int>(std::min<std::uint64_t>(
                                         (*deadline - now + 999) / 1000, 1u << 30));
    }
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
        // The descriptors are unusable: nothing more can arrive.
        lose_display("the display's event channel failed");
        return;
    }
    if (r > 0)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (item_index[i] >= 0) items[i].revents = fds[item_index[i]].revents;
    if (display) display->dispatch(items);
    std::uint64_t now = now_us();
    for (const Prepared& p : prepared) {
        short revents = p.poll_index >= 0 && r > 0 ? fds[p.poll_index].revents : 0;
        bool due = p.request.deadline_us && *p.request.deadline_us <= now;
        if (!revents && !due) continue;
        auto it = std::find_if(s.wait_sources.begin(), s.wait_sources.end(),
                               [&](const WaitSourceEntry& e) { return e.id == p.id; });
        if (it == s.wait_sources.end()) continue;
        // Copy: dispatch may remove the source.
        std::function<void(short)> dispatch = it->source.dispatch;
        if (dispatch) dispatch(revents);
    }
}

}  // namespace

bool anything_queued() {
    SystemState& s = state();
    if (!s.posted.empty() || !s.input.empty() || s.quit_pending) return true;
    bool paint = false;
    s.windows.for_each([&](std::uintptr_t, const Window& w) {
        if (!paint && (w.style & WS_VISIBLE) && !w.minimized && !w.painting &&
            (!rect_empty(w.invalid) || w.frame_pending))
            paint = true;
    });
    return paint;
}

void wait_idle() {
    // What changed since the last turn goes out before anything more is read.
    ui_turn();
    if (display::Backend* b = backend()) {
        b->before_wait();
        // The back end may have read ahead while it wrote.
        if (pump_display_events() > 0 || anything_queued()) return;
        if (backend()) backend()->flush();
    }
    wait_for_input();
}

int add_wait_source(WaitSource source) {
    SystemState& s = state();
    int id = s.next_wait_source++;
    s.wait_sources.push_back({id, std::move(source)});
    return id;
}

void remove_wait_source(int id) {
    std::erase_if(state().wait_sources, [&](const WaitSourceEntry& e) { return e.id == id; });
}

}  // namespace window_system
