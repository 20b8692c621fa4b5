#pragma once

#include <string>

// The application on the desktop's accessibility bus (AT-SPI), for screen
// readers and magnifiers. Off until the desktop says one runs; nothing of it
// ever delays the application or shows when no bus can be reached.
namespace accessibility {

struct BridgeOptions {
    std::string application_name;  // the executable's name, as the desktop lists it
    std::string toolkit_version;
    // Where the display never says where a window lies on the screen
    // (Wayland): screen coordinates are then the window's own, as toolkits
    // give them there.
    bool window_relative = false;
};

// Starts watching for a screen reader on the application's thread. Returns at
// once; a bus that cannot be reached leaves it quietly off.
void start_bridge(BridgeOptions options);
// Leaves every bus; the application disappears from the desktop's list.
void stop_bridge();

// Whether the application is on the accessibility bus now (for tests).
bool bridge_is_on();

}  // namespace accessibility
