#include "accessibility/bridge.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "atspi_tree.h"
#include "bus/guarded_link.h"
#include "display/kit/clock.h"
#include "key_relay.h"
#include "object_calls.h"
#include "sd_bus_calls.h"
#include "window_system/display_connection.h"
#include "window_system/ui_model.h"
#include "window_system/wait_sources.h"

namespace accessibility {

namespace ui = window_system::ui;
using atspi::Ref;

namespace {

// Every call we make is asynchronous; these only bound how long a peer that
// never answers keeps a slot.
constexpr std::uint64_t status_timeout_us = 3'000'000;
constexpr std::uint64_t embed_timeout_us = 5'000'000;

constexpr const char* bus_name = "org.a11y.Bus";
constexpr const char* bus_path = "/org/a11y/bus";
constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* registry_path = "/org/a11y/atspi/registry";
// Given to sd-bus in place of a path too long for it: a path of our objects'
// form that names none of them.
constexpr const char* too_long_path = "/org/a11y/atspi/accessible/longer_than_any_given_out";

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

std::unique_ptr<Bridge> g_bridge;

bool message_ok(sd_bus_message* m) {
    return !sd_bus_message_is_method_error(m, nullptr);
}

void Bridge::start() {
    // Even the session bus's connect and authentication wait for the first
    // turn of the wait, after the window's first paint.
    m_boot.run([this] { begin(); });
}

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

void Bridge::shut() {
    switch_off();
    m_boot.detach();
    m_rejoin.detach();
    m_a11y.close();
    m_session.close();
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

void Bridge::registered() {
    m_joined = true;
    sd_bus* bus = m_a11y.held();
    // No sender in the match: sd-bus compares it with the signal's unique
    // sender, which is never the registry's well-known name.
    sd_bus_match_signal_async(bus, nullptr, nullptr, registry_path, "org.a11y.atspi.Registry",
                              nullptr, on_listener_signal, nullptr, this);
    sd_bus_call_method_async(bus, nullptr, registry_name, registry_path, "org.a11y.atspi.Registry",
                             "GetRegisteredEvents", on_registered_events, this, "");
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, registry_name, atspi::root_path.data(),
                                       "org.a11y.atspi.Socket", "Embed") >= 0) {
        MessagePtr call(m);
        if (sd_bus_message_append(m, "(so)", unique_name(), atspi::root_path.data()) >= 0)
            sd_bus_call_async(bus, nullptr, m, on_embed_reply, this, embed_timeout_us);
    }
    // From here on every change of the tree is told; what is there now a
    // reader reads by asking.
    ui::subscribe(this);
    m_subscribed = true;
    m_keys.start(bus);
}

int Bridge::on_embed_reply(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    const char* name = nullptr;
    const char* path = nullptr;
    if (message_ok(m) && sd_bus_message_read(m, "(so)", &name, &path) >= 0) {
        bridge->m_calls.desktop_name = name;
        bridge->m_calls.desktop_path = path;
    }
    return 0;
}

int Bridge::on_registered_events(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    if (!message_ok(m) || sd_bus_message_enter_container(m, 'a', "(ss)") <= 0) return 0;
    std::vector<Listener> listeners;
    const char* bus = nullptr;
    const char* event = nullptr;
    while (sd_bus_message_read(m, "(ss)", &bus, &event) > 0) listeners.push_back({bus, event});
    // Those registered since the call went out came as signals already.
    for (Listener& l : bridge->m_listeners) listeners.push_back(std::move(l));
    bridge->m_listeners = std::move(listeners);
    bridge->m_events_known = true;
    return 0;
}

int Bridge::on_listener_signal(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    const char* bus = nullptr;
    const char* event = nullptr;
    if (sd_bus_message_read(m, "ss", &bus, &event) < 0) return 0;
    auto& ls = bridge->m_listeners;
    if (sd_bus_message_is_signal(m, nullptr, "EventListenerRegistered")) {
        ls.push_back({bus, event});
    } else if (sd_bus_message_is_signal(m, nullptr, "EventListenerDeregistered")) {
        auto it = std::find_if(ls.begin(), ls.end(),
                               [&](const Listener& l) { return l.bus == bus && l.event == event; });
        if (it != ls.end()) ls.erase(it);
    }
    return 0;
}

void Bridge::switch_off() {
    m_keys.stop();
    if (m_subscribed) {
        ui::unsubscribe(this);
        m_subscribed = false;
    }
    m_a11y.close();
    m_joined = false;
    m_listeners.clear();
    m_events_known = false;
}

void Bridge::on_ui_changes(const std::vector<ui::Change>& changes) {
    if (!m_a11y.get()) return;
    for (const ui::Change& change : changes) send(atspi::signals_for(change));
}

void Bridge::on_ui_event(const ui::Event&) {
    // A chosen item shows as the menu closing; at the session's end the
    // process ends next and the bus sees our name go.
}

void Bridge::send(const std::vector<atspi::Signal>& signals) {
    for (const atspi::Signal& signal : signals) {
        bool wanted = !m_events_known || signal.updates_caches() ||
                      std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener& l) {
                          return atspi::listener_wants(l.event, signal.event_name());
                      });
        if (wanted) emit(signal);
    }
}

void Bridge::emit(const atspi::Signal& signal) {
    sd_bus_message* m = nullptr;
    std::string path = atspi::object_path(signal.source);
    std::string interface = signal.interface_name();
    std::string member(signal.member);
    if (sd_bus_message_new_signal(m_a11y.held(), &m, path.c_str(), interface.c_str(),
                                  member.c_str()) < 0)
        return;
    MessagePtr owned(m);
    if (sd_bus_message_append(m, "sii", signal.detail.c_str(), signal.detail1, signal.detail2) < 0)
        return;
    int r = 0;
    if (auto* i = std::get_if<std::int32_t>(&signal.any))
        r = sd_bus_message_append(m, "v", "i", *i);
    else if (auto* s = std::get_if<std::string>(&signal.any))
        r = sd_bus_message_append(m, "v", "s", s->c_str());
    else if (auto* ref = std::get_if<Ref>(&signal.any)) {
        std::string child = atspi::object_path(*ref);
        r = sd_bus_message_append(m, "v", "(so)", unique_name(), child.c_str());
    }
    if (r < 0 || sd_bus_message_append(m, "a{sv}", 0) < 0) return;
    sd_bus_send(m_a11y.held(), m, nullptr);
}

// --- the objects -----------------------------------------------------------

int Bridge::on_object_call(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* bridge = static_cast<Bridge*>(self);
    bridge->m_calls.unique_name = bridge->unique_name();
    MessagePtr reply = answer_call(m, bridge->m_calls);
    if (!reply) return 0;
    sd_bus_send(nullptr, reply.get(), nullptr);
    return 1;
}

int Bridge::on_cache_call(sd_bus_message* m, void*, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, "org.a11y.atspi.Cache", "GetItems")) return 0;
    // Readers ask each object as they go; the tree is small and changes with
    // every menu, so there is nothing worth holding for them up front.
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(m, &reply) < 0) return -ENOMEM;
    MessagePtr owned(reply);
    int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r < 0) return r;
    return sd_bus_send(nullptr, reply, nullptr);
}

}  // namespace

void start_bridge(BridgeOptions options) {
    if (g_bridge) return;
    g_bridge = std::make_unique<Bridge>(std::move(options));
    g_bridge->start();
}

void stop_bridge() {
    g_bridge.reset();
}

bool bridge_is_on() {
    return g_bridge && g_bridge->on();
}

}  // namespace accessibility
