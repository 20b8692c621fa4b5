#pragma once

#include <string>

namespace startup {

// The accessibility bus's address as the desktop leaves it on the X root
// window (AT_SPI_BUS), for sessions whose bus the application cannot reach;
// empty when there is none. Opens a connection of its own for the one read.
std::string x11_accessibility_bus_address();

}  // namespace startup
