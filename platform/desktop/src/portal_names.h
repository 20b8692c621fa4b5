#pragma once

#include <systemd/sd-bus.h>

#include "bus/sd_bus.h"

namespace desktop {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// A call to the portal. The bus starts a portal for it only inside a desktop
// session (XDG_CURRENT_DESKTOP): the portal picks its back ends by the
// desktop's name, and without one it has none to offer. Null on failure.
sdbus::MessagePtr new_portal_call(sd_bus* bus, const char* interface, const char* member);

}  // namespace desktop
