/*
 * Ties the appearance and session clients to one bus connection, all owned by a single Services
 * object that starting replaces and stopping destroys. Construction only registers a one-shot wait
 * source, which calls connect() later. From there the session's end passes along a chain of
 * callbacks, where each client starts the next one when it finds its own manager unavailable.
 */
#include "desktop/desktop_services.h"

#include <memory>
#include <utility>

#include "appearance_portal.h"
#include "bus/sd_bus.h"
#include "session_end.h"
#ifdef QUORLIN_HAVE_XSMP
#include "xsmp_client.h"
#endif
#include "window_system/wait_sources.h"

namespace desktop {

namespace {

class Services {
  public:
    explicit Services(ServicesOptions options) : m_options(std::move(options)) {
        // At the first turn of the wait: by then the first paint was asked for.
        m_first_wait =
            window_system::add_wait_source({[] {
                                                window_system::WaitRequest request;
                                                request.deadline_us = 0;
                                                return request;
                                            },
                                            [this](short) {
                                                // The source removes itself, so connect() runs once;
                                                // the zero tells the destructor that nothing is left
                                                // to remove.
                                                window_system::remove_wait_source(m_first_wait);
                                                m_first_wait = 0;
                                                connect();
                                            }});
    }
    ~Services() {
        if (m_first_wait > 0) window_system::remove_wait_source(m_first_wait);
        // Closed while the clients still exist: as members declared after m_bus they are destroyed
        // before it, and the bus holds plain pointers to them.
        m_bus.close();
    }

  private:
    // The session's end from one manager only, the first that answers: the
    // portal's monitor, GNOME's manager, an X session manager.
    void connect() {
        if (!m_bus.open_session()) {
            start_xsmp();
            return;
        }
        sd_bus* bus = m_bus.get();
        auto flush = [this] { m_bus.flush(); };
        m_appearance.start(bus);
        m_monitor.start(bus, flush, [this, flush] {
            // This may run long after connect() has returned, so the bus is asked for again.
            sd_bus* b = m_bus.get();
            if (!b) {
                start_xsmp();
                return;
            }
            m_gnome.start(b, m_options.application_id, flush, [this] { start_xsmp(); });
        });
    }
    void start_xsmp() {
#ifdef QUORLIN_HAVE_XSMP
        m_xsmp.start(m_options.application_id);
#endif
    }

    ServicesOptions m_options;
    int m_first_wait = 0;
    sdbus::Connection m_bus;
    AppearancePortal m_appearance;
    SessionMonitor m_monitor;
    GnomeSessionClient m_gnome;
#ifdef QUORLIN_HAVE_XSMP
    XsmpClient m_xsmp;
#endif
};

std::unique_ptr<Services>& services() {
    static std::unique_ptr<Services> s;
    return s;
}

}  // namespace

void start_desktop_services(ServicesOptions options) {
    // The old object goes first, so that two never hold a connection and a wait source at the same
    // time.
    services().reset();
    services() = std::make_unique<Services>(std::move(options));
}

void stop_desktop_services() {
    services().reset();
}

}  // namespace desktop
