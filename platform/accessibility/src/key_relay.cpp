#include "key_relay.h"

#include <algorithm>
#include <cstring>

#include "atspi_tree.h"
#include "display/kit/clock.h"
#include "window_system/wait_sources.h"

namespace accessibility {

namespace ui = window_system::ui;

namespace {

constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* dec_path = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* dec_interface = "org.a11y.atspi.DeviceEventController";
constexpr const char* listener_interface = "org.a11y.atspi.DeviceEventListener";
// Only bounds how long an unanswered call keeps its slot; the key itself
// waits bound_us at most.
constexpr std::uint64_t call_timeout_us = 10'000'000;

using display::kit::now_us;

// One (souua(iisi)u(bbb)) at the read position: bus, path, mask and whether
// the listener grabs keys globally; false when it is no such thing.
template <typename Listener>
bool read_listener(sd_bus_message* m, Listener& out) {
    if (sd_bus_message_enter_container(m, 'r', "souua(iisi)u(bbb)") <= 0) return false;
    const char* bus = nullptr;
    const char* path = nullptr;
    std::uint32_t type = 0, types = 0;
    int synchronous = 0, preemptive = 0, global = 0;
    if (sd_bus_message_read(m, "souu", &bus, &path, &type, &types) < 0 ||
        sd_bus_message_skip(m, "a(iisi)") < 0 || sd_bus_message_read(m, "u", &out.mask) < 0 ||
        sd_bus_message_read(m, "(bbb)", &synchronous, &preemptive, &global) < 0 ||
        sd_bus_message_exit_container(m) < 0)
        return false;
    out.bus = bus;
    out.path = path;
    out.global = global;
    return true;
}

}  // namespace

void KeyRelay::start(sd_bus* bus) {
    stop();
    m_bus = bus;
    // No sender: sd-bus would compare the registry's well-known name with
    // the signal's unique sender and drop every one.
    sd_bus_match_signal_async(bus, &m_match, nullptr, dec_path, listener_interface, nullptr,
                              on_listener_signal, nullptr, this);
    sd_bus_call_method_async(bus, &m_list_call, registry_name, dec_path, dec_interface,
                             "GetKeystrokeListeners", on_listeners, this, "");
    m_timer = window_system::add_wait_source({[this] {
                                                  window_system::WaitRequest request;
                                                  if (m_holding)
                                                      request.deadline_us = m_deadline_us;
                                                  return request;
                                              },
                                              [this](short) {
                                                  if (m_holding && now_us() >= m_deadline_us)
                                                      bound_passed();
                                              }});
}

void KeyRelay::stop() {
    if (m_filtering) ui::set_key_filter({});
    m_filtering = false;
    if (m_timer > 0) window_system::remove_wait_source(m_timer);
    m_timer = 0;
    // Without a bus libsystemd may never have been loaded.
    for (sd_bus_slot** slot : {&m_match, &m_list_call, &m_call})
        if (*slot) *slot = sd_bus_slot_unref(*slot);
    m_holding = m_unanswered = m_listed = false;
    m_listeners.clear();
    m_bus = nullptr;
}

int KeyRelay::on_listeners(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* relay = static_cast<KeyRelay*>(self);
    relay->m_list_call = sd_bus_slot_unref(relay->m_list_call);
    std::vector<Listener> listed;
    if (!sd_bus_message_is_method_error(m, nullptr) &&
        sd_bus_message_enter_container(m, 'a', "(souua(iisi)u(bbb))") > 0) {
        Listener l;
        while (read_listener(m, l)) listed.push_back(l);
    }
    // Those registered since the call went out came as signals already.
    for (const Listener& l : relay->m_listeners)
        if (std::find(listed.begin(), listed.end(), l) == listed.end()) listed.push_back(l);
    relay->m_listeners = std::move(listed);
    relay->m_listed = true;
    relay->listeners_changed();
    return 0;
}

int KeyRelay::on_listener_signal(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* relay = static_cast<KeyRelay*>(self);
    Listener l;
    if (!read_listener(m, l)) return 0;
    auto& ls = relay->m_listeners;
    if (sd_bus_message_is_signal(m, nullptr, "KeystrokeListenerRegistered")) {
        ls.push_back(l);
    } else if (sd_bus_message_is_signal(m, nullptr, "KeystrokeListenerDeregistered")) {
        auto it = std::find(ls.begin(), ls.end(), l);
        if (it != ls.end()) ls.erase(it);
    }
    relay->listeners_changed();
    return 0;
}

void KeyRelay::listeners_changed() {
    // Keys from a toolkit reach only listeners that grab none globally.
    bool wanted = std::any_of(m_listeners.begin(), m_listeners.end(),
                              [](const Listener& l) { return !l.global; });
    if (wanted == m_filtering) return;
    m_filtering = wanted;
    if (wanted)
        ui::set_key_filter([this](const ui::Key& key) { return offer(key); });
    else
        ui::set_key_filter({});
    if (!wanted) m_holding = false;
}

bool KeyRelay::offer(const ui::Key& key) {
    // One question at a time: while the registry owes an answer, keys pass.
    if (!m_bus || m_unanswered || m_call) return false;
    atspi::DeviceEvent e = atspi::device_event_of(key);
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &m, registry_name, dec_path, dec_interface,
                                       "NotifyListenersSync") < 0)
        return false;
    MessagePtr call(m);
    // The registry's reader takes (uiiiisb), whatever its introspection says.
    if (sd_bus_message_append(m, "(uiiiisb)", e.type, e.id, static_cast<std::int32_t>(e.hw_code),
                              static_cast<std::int32_t>(e.modifiers), e.timestamp,
                              e.event_string.c_str(), static_cast<int>(e.is_text)) < 0 ||
        sd_bus_call_async(m_bus, &m_call, m, on_answer, this, call_timeout_us) < 0)
        return false;
    m_holding = true;
    m_deadline_us = now_us() + bound_us;
    return true;
}

int KeyRelay::on_answer(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* relay = static_cast<KeyRelay*>(self);
    relay->m_call = sd_bus_slot_unref(relay->m_call);
    bool timed_out = sd_bus_message_is_method_error(m, SD_BUS_ERROR_NO_REPLY) > 0;
    if (relay->m_holding) {
        relay->m_holding = false;
        int consumed = 0;
        if (!sd_bus_message_is_method_error(m, nullptr) &&
            sd_bus_message_read(m, "b", &consumed) < 0)
            consumed = 0;
        ui::release_held_key(consumed != 0);
        return 0;
    }
    // Late: the key went on without it. An answer of any kind means the
    // registry is back; our own timeout means it is not, so ask again.
    if (timed_out)
        relay->probe();
    else
        relay->m_unanswered = false;
    return 0;
}

void KeyRelay::bound_passed() {
    m_holding = false;
    m_unanswered = true;
    ui::release_held_key(false);
}

void KeyRelay::probe() {
    if (!m_bus) return;
    sd_bus_call_method_async(m_bus, &m_call, registry_name, "/", "org.freedesktop.DBus.Peer",
                             "Ping", on_answer, this, "");
}

}  // namespace accessibility
