// The kit's rounding stands in for std::lround, so it is held to it: halves
// away from zero, and the values either side of a half that a sum with 0.5
// would get wrong.
#include "display/kit/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(KitRounding, RoundsAsLroundDoes) {
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5,
                            // Either side of a half.
                            0.49999999999999994, -0.49999999999999994, 0x1.0000000000001p-1,
                            0x1.7ffffffffffffp0,
                            // What the callers give: a scale, a channel, a font's 26.6 size.
                            144.0 / 96.0, 0.2 * 255.0, 0.6 * 255.0, 13.33 * 64.0,
                            // Where a double has no more room for fractions.
                            4503599627370495.5, -4503599627370495.5, 1e15 + 0.5};
    for (double v : cases) EXPECT_EQ(display::kit::round_to_long(v), std::lround(v)) << v;
    for (int i = -4000; i <= 4000; ++i) {
        const double v = i / 8.0;
        EXPECT_EQ(display::kit::round_to_long(v), std::lround(v)) << v;
    }
}

}  // namespace
