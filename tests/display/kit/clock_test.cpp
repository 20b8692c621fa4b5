// The kit's clock is the one the wait's deadlines and sd-bus's timeouts are
// given in: CLOCK_MONOTONIC, in microseconds.
#include "display/kit/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

std::uint64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

TEST(KitClock, IsTheMonotonicClockInMicroseconds) {
    const std::uint64_t before = monotonic_us();
    const std::uint64_t ours = display::kit::now_us();
    const std::uint64_t after = monotonic_us();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);

    // Milliseconds or nanoseconds would be off by a thousand either way.
    const std::uint64_t start = display::kit::now_us();
    timespec twenty_ms{0, 20'000'000};
    nanosleep(&twenty_ms, nullptr);
    const std::uint64_t passed = display::kit::now_us() - start;
    EXPECT_GE(passed, 20'000u);
    EXPECT_LT(passed, 2'000'000u);
}

}  // namespace
