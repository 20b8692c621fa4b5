/*
 * Moves each variable's value out of the environment, so a second call finds nothing unless it is
 * set again.
 */
#include "display/launch_tokens.h"

#include <cstdlib>

namespace display {

namespace {

std::string take(const char* name) {
    const char* value = std::getenv(name);
    // Copied before unsetenv, which may invalidate getenv's pointer.
    std::string taken = value ? value : "";
    unsetenv(name);
    return taken;
}

}  // namespace

LaunchTokens take_launch_tokens() {
    LaunchTokens tokens;
    tokens.startup_id = take("DESKTOP_STARTUP_ID");
    tokens.activation_token = take("XDG_ACTIVATION_TOKEN");
    return tokens;
}

}  // namespace display
