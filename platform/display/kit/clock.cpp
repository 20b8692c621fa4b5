/*
 * Reads the monotonic clock, which setting the system time does not move, in whole microseconds.
 */
#include "display/kit/clock.h"

#include <time.h>

namespace display::kit {

std::uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace display::kit
