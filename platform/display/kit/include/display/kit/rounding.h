#pragma once

// Rounding to the nearest whole number, halves away from zero, as std::lround
// does. It is written out because those few calls were all the executable
// wanted of libm, and loading libm cost every start about 300 kB of resident
// pages for nothing else. It includes nothing of the house; the desktop
// services, which may not include display/, round their one value themselves.
namespace display::kit {

// For values a long holds, which is all a pixel, a scale or a colour is.
constexpr long round_to_long(double v) {
    const long whole = static_cast<long>(v);             // toward zero
    const double rest = v - static_cast<double>(whole);  // exact
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

}  // namespace display::kit
