/*
 * Follows the end of the session through two D-Bus services and turns their messages into
 * query_end_session() and end_session() calls on the windows. Each client sends an asynchronous
 * request first, learns an object path from the reply, and from then on acts on signals. The bus
 * hands `this` back as userdata, so both objects must outlive its callbacks. m_querying marks an
 * open query, so that a cancellation reaches the windows only after one. Answers are flushed at
 * once, because the run may end right after them.
 */
#include "session_end.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bus/sd_bus.h"
#include "portal_names.h"
#include "window_system/display_connection.h"

namespace desktop {

namespace {

constexpr const char* inhibit_interface = "org.freedesktop.portal.Inhibit";
constexpr std::uint32_t inhibit_logout = 1;
enum SessionState : std::uint32_t { running = 1, query_end = 2, ending = 3 };

constexpr const char* manager_name = "org.gnome.SessionManager";
constexpr const char* manager_path = "/org/gnome/SessionManager";
constexpr const char* client_interface = "org.gnome.SessionManager.ClientPrivate";
constexpr const char* refusal = "A window asked the session to wait";

bool is_error(sd_bus_message* m) {
    return sdbus::sd_bus_message_is_method_error(m, nullptr) > 0;
}

}  // namespace

// --- the portal's monitor ---------------------------------------------------

void SessionMonitor::start(sd_bus* bus, std::function<void()> flush,
                           std::function<void()> unavailable) {
    m_bus = bus;
    m_flush = std::move(flush);
    m_unavailable = std::move(unavailable);
    // Both matches are requested before CreateMonitor is sent, so that signals following the call
    // closely are not missed.
    sdbus::sd_bus_match_signal_async(bus, nullptr, portal_name, nullptr,
                                     "org.freedesktop.portal.Request", "Response", on_response,
                                     nullptr, this);
    sdbus::sd_bus_match_signal_async(bus, nullptr, portal_name, portal_path, inhibit_interface,
                                     "StateChanged", on_state, nullptr, this);
    // The process id keeps the handles of two running programs apart: process 4711 uses
    // "quorlin4711" for the request and for the session.
    const std::string token = "quorlin" + std::to_string(getpid());
    sdbus::MessagePtr m = new_portal_call(bus, inhibit_interface, "CreateMonitor");
    if (!m ||
        sdbus::sd_bus_message_append(m.get(), "sa{sv}", "", 2, "handle_token", "s", token.c_str(),
                                     "session_handle_token", "s", token.c_str()) < 0 ||
        sdbus::sd_bus_call_async(bus, nullptr, m.get(), on_created, this, 0) < 0)
        give_up();
}

// The send, the reply and the Response can each report a failure; the flag lets the fallback start
// only once.
void SessionMonitor::give_up() {
    if (m_given_up) return;
    m_given_up = true;
    if (m_unavailable) m_unavailable();
}

int SessionMonitor::on_created(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionMonitor*>(userdata);
    const char* request = nullptr;
    if (is_error(m) || sdbus::sd_bus_message_read(m, "o", &request) <= 0 || !request) {
        self->give_up();
        return 0;
    }
    // The reply names only the request; its outcome comes later as a Response on this path. The
    // string belongs to the message, so it is copied.
    self->m_request = request;
    return 0;
}

int SessionMonitor::on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionMonitor*>(userdata);
    const char* path = sdbus::sd_bus_message_get_path(m);
    // The match names no path, so Responses to other requests arrive here too. Until the reply has
    // set m_request, none is taken as ours.
    if (!path || self->m_request.empty() || self->m_request != path) return 0;
    std::uint32_t response = 2;
    // Only 0 means success; a body that cannot be read counts as a failure as well.
    if (sdbus::sd_bus_message_read(m, "u", &response) <= 0 || response != 0) self->give_up();
    return 0;
}

int SessionMonitor::on_state(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionMonitor*>(userdata);
    const char* session = nullptr;
    if (sdbus::sd_bus_message_read(m, "o", &session) <= 0 || !session) return 0;
    // Stays empty when the dictionary has no readable session-state, and the signal is then
    // ignored.
    std::optional<std::uint32_t> state;
    if (sdbus::sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return 0;
    while (sdbus::sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        if (sdbus::sd_bus_message_read(m, "s", &key) <= 0) break;
        std::uint32_t value = 0;
        // An entry must be read to its end before its container can be left, so the values of
        // other keys are skipped rather than passed by.
        if (key && std::strcmp(key, "session-state") == 0 &&
            sdbus::sd_bus_message_read(m, "v", "u", &value) > 0)
            state = value;
        else if (sdbus::sd_bus_message_skip(m, "v") < 0)
            break;
        sdbus::sd_bus_message_exit_container(m);
    }
    if (state) self->state_changed(session, *state);
    return 0;
}

void SessionMonitor::state_changed(const std::string& session, std::uint32_t state) {
    switch (state) {
        case query_end: {
            // A repeated query neither asks the windows again nor sends a second answer.
            if (m_querying) return;
            m_querying = true;
            if (!window_system::query_end_session()) {
                // The monitor cannot say no; an inhibition of log-off can.
                sdbus::sd_bus_call_method_async(
                    m_bus, nullptr, portal_name, portal_path, inhibit_interface, "Inhibit", nullptr,
                    nullptr, "sua{sv}", "", inhibit_logout, 1, "reason", "s", refusal);
            }
            // Sent after a refusal too, since it only says that the query was dealt with. It
            // follows the Inhibit, so the inhibition is queued on the bus before the portal hears
            // that we are done.
            sdbus::sd_bus_call_method_async(m_bus, nullptr, portal_name, portal_path,
                                            inhibit_interface, "QueryEndResponse", nullptr, nullptr,
                                            "o", session.c_str());
            if (m_flush) m_flush();
            return;
        }
        case ending:
            // Whatever is still queued must leave now, as the run may not come back from the next
            // call.
            if (m_flush) m_flush();
            window_system::end_session(true);
            return;
        // The states 2 then 1 are a log-off called off: the 2 sets m_querying, the 1 clears it and
        // tells the windows. A 1 with no query before it does nothing.
        case running:
            // A query, and then the session went on.
            if (!m_querying) return;
            m_querying = false;
            window_system::end_session(false);
            return;
        default:
            return;
    }
}

// --- GNOME's session manager ------------------------------------------------

void GnomeSessionClient::start(sd_bus* bus, std::string application_id, std::function<void()> flush,
                               std::function<void()> unavailable) {
    m_bus = bus;
    m_flush = std::move(flush);
    m_unavailable = std::move(unavailable);
    sd_bus_message* call = nullptr;
    if (sdbus::sd_bus_message_new_method_call(bus, &call, manager_name, manager_path,
                                              "org.gnome.SessionManager", "RegisterClient") < 0) {
        if (m_unavailable) m_unavailable();
        return;
    }
    // Takes over the reference, so each return below releases the message; the calls go on using
    // the raw pointer.
    sdbus::MessagePtr owned(call);
    // Only a manager that runs: none is started for us.
    sdbus::sd_bus_message_set_auto_start(call, 0);
    const char* startup_id = std::getenv("DESKTOP_AUTOSTART_ID");
    if (sdbus::sd_bus_message_append(call, "ss", application_id.c_str(),
                                     startup_id ? startup_id : "") < 0 ||
        sdbus::sd_bus_call_async(bus, nullptr, call, on_registered, this, 0) < 0) {
        if (m_unavailable) m_unavailable();
    }
}

int GnomeSessionClient::on_registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<GnomeSessionClient*>(userdata);
    const char* client = nullptr;
    if (is_error(m) || sdbus::sd_bus_message_read(m, "o", &client) <= 0 || !client) {
        if (self->m_unavailable) self->m_unavailable();
        return 0;
    }
    // Kept because respond() addresses its answers to this object. The match below names no
    // member, so on_signal() gets all signals of the interface and sorts them by name.
    self->m_client = client;
    sdbus::sd_bus_match_signal_async(self->m_bus, nullptr, manager_name, client, client_interface,
                                     nullptr, on_signal, nullptr, self);
    return 0;
}

int GnomeSessionClient::on_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<GnomeSessionClient*>(userdata);
    const char* member = sdbus::sd_bus_message_get_member(m);
    if (!member) return 0;
    if (std::strcmp(member, "QueryEndSession") == 0) {
        // The windows' verdict is the answer itself here: unlike the portal's monitor, this
        // manager takes a no directly.
        self->m_querying = true;
        self->respond(window_system::query_end_session());
    } else if (std::strcmp(member, "EndSession") == 0) {
        // The manager waits for the answer before it goes on; the process
        // ends right after the windows have heard.
        self->respond(true);
        window_system::end_session(true);
    } else if (std::strcmp(member, "CancelEndSession") == 0) {
        // Without an open query the windows were never asked, so there is nothing to call off.
        if (!self->m_querying) return 0;
        self->m_querying = false;
        window_system::end_session(false);
    } else if (std::strcmp(member, "Stop") == 0) {
        // Stop is acted on without an EndSessionResponse.
        window_system::end_session(true);
    }
    return 0;
}

void GnomeSessionClient::respond(bool ok) {
    // sd-bus takes a "b" argument as an int, hence 1 and 0 instead of a bool. The reason text goes
    // along only with a refusal.
    sdbus::sd_bus_call_method_async(m_bus, nullptr, manager_name, m_client.c_str(),
                                    client_interface, "EndSessionResponse", nullptr, nullptr, "bs",
                                    ok ? 1 : 0, ok ? "" : refusal);
    // EndSession ends the run right after this returns, so the answer cannot wait for the next
    // turn of the loop.
    if (m_flush) m_flush();
}

}  // namespace desktop
