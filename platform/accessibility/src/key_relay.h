#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sd_bus_calls.h"
#include "window_system/ui_model.h"

// Keys to the registry before the application acts on them, as toolkits
// hand them: while a reader listens for keys, each press and release goes to
// the device event controller's NotifyListenersSync, and one it consumes is
// dropped. The thread never waits for it: the window system holds the key
// (and what follows) until the answer, or until a short bound passes; after
// that, keys go straight on until the registry answers again.
namespace accessibility {

class KeyRelay {
  public:
    // How long a key waits for the registry. A live registry answers in a
    // millisecond or two and a reader busy speaking in tens; past this a
    // typist feels the lag.
    static constexpr std::uint64_t bound_us = 150'000;

    KeyRelay() = default;
    KeyRelay(const KeyRelay&) = delete;
    KeyRelay& operator=(const KeyRelay&) = delete;
    ~KeyRelay() { stop(); }

    // Follows the registry's keystroke listeners on bus.
    void start(sd_bus* bus);
    // Lets every held key go on and forgets the bus.
    void stop();

  private:
    struct Listener {
        std::string bus;
        std::string path;
        std::uint32_t mask = 0;
        bool global = false;
        friend bool operator==(const Listener&, const Listener&) = default;
    };

    static int on_listeners(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_listener_signal(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_answer(sd_bus_message* m, void* self, sd_bus_error*);
    void listeners_changed();
    bool offer(const window_system::ui::Key& key);
    void bound_passed();
    void probe();

    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_match = nullptr;
    sd_bus_slot* m_list_call = nullptr;
    // The key, or the probe, the registry has not answered yet.
    sd_bus_slot* m_call = nullptr;
    bool m_holding = false;     // a key waits for m_call's answer
    bool m_unanswered = false;  // the bound passed: keys go straight on
    std::uint64_t m_deadline_us = 0;
    int m_timer = 0;
    bool m_filtering = false;
    bool m_listed = false;  // the list came; until then signals only add
    std::vector<Listener> m_listeners;
};

}  // namespace accessibility
