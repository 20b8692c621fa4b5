#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "display/backend.h"

namespace test_support {

// Waits on a back end the way the window system does, until an event
// matches or the time is up.
inline std::optional<display::Event> wait_for(
    display::Backend& backend, const std::function<bool(const display::Event&)>& match,
    int timeout_ms = 2000) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        display::Event e;
        while (backend.next_event(e))
            if (match(e)) return e;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        display::wait_for_events(backend, static_cast<int>(left.count()));
    }
}

inline auto kind_is(display::EventKind kind, display::SurfaceId surface = 0) {
    return [=](const display::Event& e) {
        return e.kind == kind && (!surface || e.surface == surface);
    };
}

}  // namespace test_support
