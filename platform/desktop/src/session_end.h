#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <string>

namespace desktop {

// The portal's session monitor: Inhibit.CreateMonitor, then StateChanged says
// when the session is to end; the query is answered with QueryEndResponse
// (after an Inhibit of log-off where a window refused), as the portal asks,
// within its second. Where the portal has no monitor, `unavailable` runs.
class SessionMonitor {
  public:
    void start(sd_bus* bus, std::function<void()> flush, std::function<void()> unavailable);

  private:
    static int on_created(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_response(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_state(sd_bus_message* m, void* userdata, sd_bus_error*);
    void give_up();
    void state_changed(const std::string& session, std::uint32_t state);

    sd_bus* m_bus = nullptr;
    std::function<void()> m_flush;
    std::function<void()> m_unavailable;
    std::string m_request;
    bool m_querying = false;
    bool m_given_up = false;
};

// A client of org.gnome.SessionManager: RegisterClient, then the client's
// QueryEndSession and EndSession are answered with EndSessionResponse;
// CancelEndSession lets the session go on and Stop ends the run.
class GnomeSessionClient {
  public:
    // `unavailable` runs where no manager answers.
    void start(sd_bus* bus, std::string application_id, std::function<void()> flush,
               std::function<void()> unavailable);

  private:
    static int on_registered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_signal(sd_bus_message* m, void* userdata, sd_bus_error*);
    void respond(bool ok);

    sd_bus* m_bus = nullptr;
    std::function<void()> m_flush;
    std::function<void()> m_unavailable;
    std::string m_client;
    bool m_querying = false;
};

}  // namespace desktop
