/*
 * Builds a method call addressed to the portal and hands it to an owning pointer at once, so that
 * a later failure releases it.
 */
#include <cstdlib>

#include "portal_names.h"

namespace desktop {

sdbus::MessagePtr new_portal_call(sd_bus* bus, const char* interface, const char* member) {
    sd_bus_message* m = nullptr;
    if (sdbus::sd_bus_message_new_method_call(bus, &m, portal_name, portal_path, interface,
                                              member) < 0)
        return nullptr;
    sdbus::MessagePtr call(m);
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // An empty variable counts as an unset one.
    if (sdbus::sd_bus_message_set_auto_start(m, desktop && *desktop) < 0) return nullptr;
    return call;
}

}  // namespace desktop
