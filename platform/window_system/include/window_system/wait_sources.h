#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Others' descriptors in the window system's one wait (a bus connection, a
// timer). Callbacks run on the window system's thread from whichever loop is
// waiting: the message loop, a menu or a box.
namespace window_system {

struct WaitRequest {
    int fd = -1;       // -1: no descriptor this time
    short events = 0;  // poll(2) bits
    // CLOCK_MONOTONIC microseconds; the source is dispatched once it passes.
    std::optional<std::uint64_t> deadline_us;
};

struct WaitSource {
    // Asked right before every wait.
    std::function<WaitRequest()> prepare;
    // revents is 0 when the deadline passed.
    std::function<void(short revents)> dispatch;
};

// Returns an id above 0.
int add_wait_source(WaitSource source);
void remove_wait_source(int id);

}  // namespace window_system
