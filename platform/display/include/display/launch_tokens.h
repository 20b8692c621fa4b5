#pragma once

#include <string>

namespace display {

// What the launcher handed this run so that it can say when it is up: X11's
// startup notification id (DESKTOP_STARTUP_ID) and Wayland's activation token
// (XDG_ACTIVATION_TOKEN). Taking them removes both from the environment, as
// toolkits do, so that no child reports itself with the launcher's id.
struct LaunchTokens {
    std::string startup_id;
    std::string activation_token;
};

LaunchTokens take_launch_tokens();

}  // namespace display
