#pragma once

#include "bus/sd_bus.h"

// The bridge's code calls sd-bus by the header's names; inside namespace
// accessibility these find the bus kit's calls, loaded with libsystemd
// when a bus is first wanted, and hide the header's own.
namespace accessibility {

#define QUORLIN_SDBUS_USE(name) using sdbus::name;
QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_USE)
#undef QUORLIN_SDBUS_USE

using sdbus::BusPtr;
using sdbus::MessagePtr;

}  // namespace accessibility
