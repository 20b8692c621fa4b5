// The application icon every back end and the installed icons are made of.
#include "display/application_icon.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "display/colours.h"

namespace display {
namespace {

TEST(ApplicationIcon, IsAWindowWithCaptionOnTransparentGround) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        std::vector<std::uint32_t> icon = application_icon(size);
        // Stops the test on a wrong size, as the lookups below would read outside the vector.
        ASSERT_EQ(icon.size(), static_cast<std::size_t>(size * size));
        auto at = [&](int x, int y) { return icon[static_cast<std::size_t>(y) * size + x]; };
        const int mid = size / 2;
        EXPECT_EQ(at(0, 0) >> 24, 0u) << "the corner is transparent";
        EXPECT_EQ(at(mid, size * 3 / 4), 0xFF000000u | colour::Window) << "client area";
        // Rounding down keeps this row inside the caption at each size: row 4 of 16, row 9 of 48
        // and row 43 of 256.
        EXPECT_EQ(at(mid, 2 * (size / 16) + std::max(1, size / 24) + 1),
                  0xFF000000u | colour::Highlight)
            << "caption";
        // One sixteenth of the width in: column 1 of 16, column 16 of 256.
        EXPECT_EQ(at(size / 16, mid), 0xFF000000u | colour::DarkShadow) << "left border";
    }
}

}  // namespace
}  // namespace display
