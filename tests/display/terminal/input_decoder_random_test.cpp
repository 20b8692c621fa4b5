#include <gtest/gtest.h>

#include <random>

#include "decoder_invariants.h"

namespace display::terminal {
namespace {

// Where no fuzzer is built, random input biased toward the bytes sequences
// are made of, fixed seed so a failure repeats.
TEST(InputDecoderRandom, HoldsInvariantsOnGarbage) {
    std::mt19937 rng(12345);
    static constexpr char alphabet[] =
        "\x1b[O<;M m~0123456789ABCDHFPQRSZu\x7f\xc3\xa9\xe2\x94\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        std::size_t size = rng() % 64;
        std::vector<std::uint8_t> data(size);
        for (auto& b : data)
            b = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng())
                               : static_cast<std::uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
        std::string broken = check_decoder_invariants(data.data(), data.size());
        ASSERT_EQ(broken, "") << "round " << round;
    }
}

}  // namespace
}  // namespace display::terminal
