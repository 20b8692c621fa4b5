#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>

#include "window_system/appearance.h"

namespace desktop {

// org.freedesktop.appearance from the settings portal: read once, then
// followed through SettingChanged. ReadOne where the portal has it (version
// 2), Read (a variant in a variant) where it does not.
class AppearancePortal {
  public:
    static constexpr std::size_t key_count = 3;
    void start(sd_bus* bus);

  private:
    struct ReadCall {
        AppearancePortal* portal = nullptr;
        std::size_t key = 0;
        bool read_one = true;
    };
    void read(std::size_t key, bool read_one);
    static int on_read(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_changed(sd_bus_message* m, void* userdata, sd_bus_error*);
    void take(const char* key, sd_bus_message* m, bool answer);

    sd_bus* m_bus = nullptr;
    window_system::DesktopAppearance m_appearance;
    int m_unanswered = 0;
    ReadCall m_calls[key_count];
};

}  // namespace desktop
