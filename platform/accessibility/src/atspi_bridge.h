#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accessibility/bridge.h"
#include "atspi_tree.h"
#include "display/kit/clock.h"
#include "key_relay.h"
#include "object_calls.h"
#include "sd_bus_calls.h"
#include "window_system/ui_model.h"
#include "window_system/wait_sources.h"

// The bridge: discovery (discovery.cpp) finds the accessibility bus and
// follows the desktop's switch; the object server (object_server.cpp) joins
// the registry, answers for our objects and tells of their changes.
namespace accessibility::bridging {

namespace ui = window_system::ui;
using atspi::Ref;

// Every call we make is asynchronous; these only bound how long a peer that
// never answers keeps a slot.
inline constexpr std::uint64_t status_timeout_us = 3'000'000;
inline constexpr std::uint64_t embed_timeout_us = 5'000'000;

inline constexpr const char* bus_name = "org.a11y.Bus";
inline constexpr const char* bus_path = "/org/a11y/bus";
inline constexpr const char* registry_name = "org.a11y.atspi.Registry";
inline constexpr const char* registry_path = "/org/a11y/atspi/registry";
// Given to sd-bus in place of a path too long for it: a path of our objects'
// form that names none of them.
inline constexpr const char* too_long_path = "/org/a11y/atspi/accessible/longer_than_any_given_out";

using display::kit::now_us;

// Work for a later turn of the wait: the next one, or the first that follows
// a spell of `quiet_us` with nothing to do. Every turn of the wait re-arms
// the spell, so work that waits for quiet never runs while the application
// is busy, such as between its start and its first paint.
class Later {
  public:
    explicit Later(std::uint64_t quiet_us = 0) : m_quiet_us(quiet_us) {}

    void run(std::function<void()> work) {
        m_work = std::move(work);
        if (m_source > 0) return;
        m_source =
            window_system::add_wait_source({[this] {
                                                window_system::WaitRequest request;
                                                if (m_work)
                                                    request.deadline_us =
                                                        m_quiet_us ? now_us() + m_quiet_us : 0;
                                                return request;
                                            },
                                            [this](short) {
                                                auto work = std::move(m_work);
                                                m_work = nullptr;
                                                if (work) work();
                                            }});
    }
    void detach() {
        if (m_source > 0) window_system::remove_wait_source(m_source);
        m_source = 0;
        m_work = nullptr;
    }

  private:
    std::uint64_t m_quiet_us;
    std::function<void()> m_work;
    int m_source = 0;
};

struct Listener {
    std::string bus;
    std::string event;
};

class Bridge final : public ui::Observer {
  public:
    explicit Bridge(BridgeOptions options) : m_options(std::move(options)) {
        m_calls.application_name = m_options.application_name;
        m_calls.toolkit_version = m_options.toolkit_version;
        m_calls.window_relative = m_options.window_relative;
    }
    ~Bridge() override { shut(); }

    void start();
    void begin();
    void shut();
    bool on() const { return m_subscribed; }

  private:
    // Discovery and the desktop's switch, on the session bus.
    void watch_session_bus();
    void ask_status();
    void apply_status(bool is_enabled, bool screen_reader);
    void switch_on();
    void switch_off();
    void connect_accessibility_bus(const std::string& address);
    void registered();

    static int on_status_reply(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_status_changed(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_address_reply(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_a11y_filter(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_launcher_owner(sd_bus_message* m, void* self, sd_bus_error*);
    void rejoin();
    static int on_embed_reply(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_registered_events(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_listener_signal(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_object_call(sd_bus_message* m, void* self, sd_bus_error*);
    static int on_cache_call(sd_bus_message* m, void* self, sd_bus_error*);

    void on_ui_changes(const std::vector<ui::Change>& changes) override;
    void on_ui_event(const ui::Event& event) override;
    void send(const std::vector<atspi::Signal>& signals);
    void emit(const atspi::Signal& signal);

    const char* unique_name() {
        const char* name = nullptr;
        if (!m_a11y.held() || sd_bus_get_unique_name(m_a11y.held(), &name) < 0) return "";
        return name;
    }

    BridgeOptions m_options;
    sdbus::Connection m_session;
    sdbus::Connection m_a11y;
    // A screen reader can wait a moment for us; the first paint cannot.
    Later m_boot{50'000};
    Later m_rejoin;
    bool m_joined = false;  // the accessibility bus came up since the last switch
    std::string m_explicit_address;
    bool m_is_enabled = false;
    bool m_screen_reader = false;
    bool m_wanted = false;      // the desktop asks for us
    bool m_connecting = false;  // an address or a connection is under way
    bool m_subscribed = false;
    bool m_events_known = false;  // until the registry lists its listeners, send all
    std::vector<Listener> m_listeners;
    CallContext m_calls;
    KeyRelay m_keys;
};

inline bool message_ok(sd_bus_message* m) {
    return !sd_bus_message_is_method_error(m, nullptr);
}

}  // namespace accessibility::bridging
