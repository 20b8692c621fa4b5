/*
 * Runs one wait on a back end by turning its items into a poll set, shortening the timeout to the
 * nearest deadline, and handing the results back through dispatch even when nothing is ready.
 */
#include <poll.h>

#include <algorithm>
#include <vector>

#include "display/backend.h"
#include "display/kit/clock.h"

namespace display {

using kit::now_us;

bool wait_for_events(Backend& backend, int timeout_ms) {
    backend.before_wait();
    std::vector<Backend::WaitItem> items;
    backend.wait_items(items);
    std::vector<pollfd> fds;
    std::uint64_t now = now_us();
    bool due = false;
    for (const Backend::WaitItem& i : items) {
        fds.push_back({i.fd, i.events, 0});
        if (!i.deadline_us) continue;
        if (*i.deadline_us <= now) {
            due = true;
            continue;
        }
        // Rounding up keeps poll from returning before the deadline: 1500 microseconds left
        // becomes 2 ms, where truncation would give 1 and wake early.
        int left = static_cast<int>(
            std::min<std::uint64_t>((*i.deadline_us - now + 999) / 1000, 1u << 30));
        timeout_ms = timeout_ms < 0 ? left : std::min(timeout_ms, left);
    }
    // poll skips negative descriptors.
    int r = poll(fds.data(), fds.size(), due ? 0 : timeout_ms);
    now = now_us();
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].revents = r > 0 ? fds[i].revents : 0;
        if (items[i].revents || (items[i].deadline_us && *items[i].deadline_us <= now)) due = true;
    }
    backend.dispatch(items);
    return due;
}

}  // namespace display
