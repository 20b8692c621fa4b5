#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "atspi_bridge.h"
#include "bus/guarded_link.h"
#include "window_system/display_connection.h"

// Discovery: whether the desktop wants us (org.a11y.Status), where its
// accessibility bus is (the environment, the launcher, the display), the
// connection to it, and back to waiting when it goes.
namespace accessibility::bridging {

void Bridge::begin() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
        m_explicit_address = address;
    if (m_session.open_session()) {
        watch_session_bus();
        return;
    }
    // Without a session bus nobody can tell us whether a screen reader runs;
    // an address given outright means one does. The display's address alone
    // does not: the launcher leaves it there for every session.
    if (!m_explicit_address.empty() && sdbus::load()) apply_status(true, false);
}

void Bridge::watch_session_bus() {
    sd_bus* bus = m_session.held();
    sd_bus_match_signal_async(bus, nullptr, bus_name, bus_path, "org.freedesktop.DBus.Properties",
                              "PropertiesChanged", on_status_changed, nullptr, this);
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',"
                           "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                           "arg0='org.a11y.Bus'",
                           on_launcher_owner, nullptr, this);
    ask_status();
}

void Bridge::ask_status() {
    sd_bus* bus = m_session.held();
    MessagePtr call;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, bus_name, bus_path,
                                       "org.freedesktop.DBus.Properties", "GetAll") < 0)
        return;
    call.reset(m);
    if (sd_bus_message_append(m, "s", "org.a11y.Status") < 0) return;
    sd_bus_call_async(bus, nullptr, m, on_status_reply, this, status_timeout_us);
}

namespace {

// Reads a{sv} of org.a11y.Status; fields missing keep their values.
void read_status(sd_bus_message* m, bool& is_enabled, bool& screen_reader) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        int value = 0;
        if (sd_bus_message_read(m, "s", &key) < 0) return;
        if (sd_bus_message_read(m, "v", "b", &value) >= 0) {
            if (std::strcmp(key, "IsEnabled") == 0) is_enabled = value;
            if (std::strcmp(key, "ScreenReaderEnabled") == 0) screen_reader = value;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return;
        }
        if (sd_bus_message_exit_container(m) < 0) return;
    }
    sd_bus_message_exit_container(m);
}

}  // namespace

int Bridge::on_status_reply(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    // No org.a11y.Bus, or one that never answers: stay off, quietly.
    if (!message_ok(m)) return 0;
    bool is_enabled = false, screen_reader = false;
    read_status(m, is_enabled, screen_reader);
    bridge->apply_status(is_enabled, screen_reader);
    return 0;
}

int Bridge::on_status_changed(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 ||
        std::strcmp(interface, "org.a11y.Status") != 0)
        return 0;
    // A change names only what changed; the rest keeps its value.
    bool is_enabled = bridge->m_is_enabled, screen_reader = bridge->m_screen_reader;
    read_status(m, is_enabled, screen_reader);
    bridge->apply_status(is_enabled, screen_reader);
    return 0;
}

void Bridge::apply_status(bool is_enabled, bool screen_reader) {
    m_is_enabled = is_enabled;
    m_screen_reader = screen_reader;
    bool wanted = is_enabled || screen_reader;
    if (wanted == m_wanted) return;
    m_wanted = wanted;
    if (wanted)
        switch_on();
    else
        switch_off();
}

void Bridge::switch_on() {
    if (m_connecting || m_a11y.held()) return;
    if (!m_explicit_address.empty()) {
        connect_accessibility_bus(m_explicit_address);
        return;
    }
    if (m_session.held()) {
        m_connecting = true;
        if (sd_bus_call_method_async(m_session.held(), nullptr, bus_name, bus_path, bus_name,
                                     "GetAddress", on_address_reply, this, "") >= 0)
            return;
        m_connecting = false;
    }
    // Neither the environment nor the launcher said: the display may know.
    connect_accessibility_bus(window_system::display_accessibility_bus_address());
}

int Bridge::on_address_reply(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    bridge->m_connecting = false;
    const char* address = nullptr;
    std::string found;
    if (message_ok(m) && sd_bus_message_read(m, "s", &address) >= 0 && address) found = address;
    if (found.empty()) found = window_system::display_accessibility_bus_address();
    if (bridge->m_wanted) bridge->connect_accessibility_bus(found);
    return 0;
}

void Bridge::connect_accessibility_bus(const std::string& address) {
    if (address.empty() || m_a11y.held()) return;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return;
    BusPtr owned(bus);
    // libsystemd drops a call on a path past 64 KiB unread, so it would get
    // no answer: on a unix socket, the link hands such a call to sd-bus on a
    // path of ours that names nothing, and it is refused as any unknown path.
    // Other kinds of address are sd-bus's own to reach.
    const int fd = m_a11y.link().open(address, longest_object_path, too_long_path);
    if (fd >= 0) {
        if (sd_bus_set_fd(bus, fd, fd) < 0) {
            ::close(fd);
            m_a11y.link().close();
            return;
        }
        // No descriptors pass over the pair; the bridge sends none.
        sd_bus_negotiate_fds(bus, 0);
    } else if (sd_bus_set_address(bus, address.c_str()) < 0) {
        return;
    }
    if (sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_set_connected_signal(bus, 1) < 0) {
        owned.reset();
        m_a11y.link().close();
        return;
    }
    if (sd_bus_add_filter(bus, nullptr, on_a11y_filter, this) < 0 ||
        sd_bus_add_fallback(bus, nullptr, atspi::object_prefix.data(), on_object_call, this) < 0 ||
        sd_bus_add_object(bus, nullptr, atspi::cache_path.data(), on_cache_call, this) < 0 ||
        sd_bus_start(bus) < 0) {
        owned.reset();
        m_a11y.link().close();
        return;
    }
    m_a11y.adopt(std::move(owned));
}

// Local signals: the Hello came back (our name is known), or the bus went.
int Bridge::on_a11y_filter(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Connected")) {
        bridge->registered();
        return 0;
    }
    if (sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected")) {
        // Taken down at the next turn; the wait asks nothing of it now.
        bridge->m_a11y.mark_broken();
        bridge->m_keys.stop();
        if (bridge->m_subscribed) {
            ui::unsubscribe(bridge);
            bridge->m_subscribed = false;
        }
        bridge->m_rejoin.run([bridge] { bridge->rejoin(); });
        return 0;
    }
    // A path longer than sd-bus dispatches would get no answer at all.
    const char* path = sd_bus_message_get_path(m);
    if (sd_bus_message_is_method_call(m, nullptr, nullptr) > 0 && path &&
        std::strlen(path) > longest_object_path) {
        MessagePtr refused = answer_call(m, bridge->m_calls);
        if (refused) sd_bus_send(nullptr, refused.get(), nullptr);
        return 1;
    }
    return 0;
}

// The accessibility bus went: back to waiting for it and the desktop's
// switch, as at start-up. A connection that never came up is not tried again
// until the desktop says something new, so a dead address costs no loop.
void Bridge::rejoin() {
    if (!m_a11y.broken()) return;
    bool was_up = m_joined;
    switch_off();
    m_wanted = false;
    m_connecting = false;
    m_is_enabled = m_screen_reader = false;
    if (was_up && m_session.held()) ask_status();
}

int Bridge::on_launcher_owner(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    // A launcher started again has a new bus and flags of its own.
    if (new_owner && *new_owner && !bridge->m_a11y.held()) bridge->ask_status();
    return 0;
}

}  // namespace accessibility::bridging
