#pragma once

#include <systemd/sd-bus.h>

#include "window_system/appearance.h"

namespace desktop {

// org.freedesktop.appearance from the settings portal: read once, then
// followed through SettingChanged. ReadOne where the portal has it (version
// 2), Read (a variant in a variant) where it does not.
class AppearancePortal {
  public:
    void start(sd_bus* bus);

  private:
    void read(const char* key, bool read_one);
    static int on_read(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_changed(sd_bus_message* m, void* userdata, sd_bus_error*);
    void take(const char* key, sd_bus_message* m, bool answer);

    sd_bus* m_bus = nullptr;
    window_system::DesktopAppearance m_appearance;
    int m_unanswered = 0;
};

}  // namespace desktop
