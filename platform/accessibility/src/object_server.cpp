#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "atspi_bridge.h"

// The object server: on the accessibility bus once our name is known, joined
// to the registry, answering for our objects and telling of their changes to
// whoever listens.
namespace accessibility::bridging {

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

}  // namespace accessibility::bridging
