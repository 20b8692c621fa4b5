#pragma once

#include <string>

// What the desktop tells a running application over the session bus: its
// appearance (the settings portal) and the end of the session (the portal's
// session monitor, or the GNOME session manager as its client). Each arrives
// through the window system's public face, as its own notices.
namespace desktop {

struct ServicesOptions {
    std::string application_id;  // as the session manager lists the client
};

// Returns at once; the bus is reached at the first turn of the wait, after the
// first paint was asked for, and nothing waits for an answer.
void start_desktop_services(ServicesOptions options);
void stop_desktop_services();

}  // namespace desktop
