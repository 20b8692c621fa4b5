#pragma once

#include <cstdint>

// The one clock of the window system's wait, its sources and the back ends.
// It includes nothing of the house, so any layer may use it.
namespace display::kit {

// CLOCK_MONOTONIC in microseconds: the unit of the wait's deadlines, and the
// clock sd-bus gives its timeouts in.
std::uint64_t now_us();

}  // namespace display::kit
