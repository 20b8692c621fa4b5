#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "wayland_backend_impl.h"

namespace display::wayland {

// --- the wait --------------------------------------------------------------

void WaylandBackend::push_simple(EventKind kind, SurfaceId surface, const Rect& rect) {
    Event e;
    e.kind = kind;
    e.surface = surface;
    e.rect = rect;
    push(std::move(e));
}

void WaylandBackend::wake() {
    m_woken = true;
}

void WaylandBackend::clear_wake() {
    m_woken = false;
}

// The connection, the key-repeat timer and the first configure's bound, in
// the window system's one wait.
void WaylandBackend::wait_items(std::vector<WaitItem>& items) {
    if (!m_lost) items.push_back({wl_display_get_fd(m_display), POLLIN, {}, 0});
    items.push_back({m_signals.fd(), POLLIN, {}, 0});
    if (!m_lost && m_repeat_key) items.push_back({m_repeat_timer, POLLIN, {}, 0});
    if (!m_lost && m_first_configure_armed && !m_shown_once)
        items.push_back({m_first_configure_timer, POLLIN, {}, 0});
    if (m_woken || m_session_end) items.push_back({-1, 0, 0, 0});
}

void WaylandBackend::dispatch(std::span<const WaitItem> items) {
    for (const WaitItem& i : items)
        if (i.fd == m_signals.fd() && i.revents && m_signals.session_end_asked())
            m_session_end = true;
}

void WaylandBackend::check_connection(int result) {
    if (result >= 0 || m_lost) return;
    if (errno == EAGAIN && wl_display_get_error(m_display) == 0) return;  // full socket: later
    lose();
}

void WaylandBackend::lose(std::string reason) {
    if (m_lost) return;
    if (m_reading) wl_display_cancel_read(m_display);
    m_reading = false;
    int error = wl_display_get_error(m_display);
    if (reason.empty()) {
        reason = "lost the connection to Wayland display '" + m_display_name + "'";
        if (error == EPROTO && g_library_said.empty()) reason += " (protocol error)";
        reason = with_library_said(std::move(reason));
    }
    m_lost.lose(std::move(reason));
    // The dead connection stays readable: no longer watched (see wait_items).
    arm_repeat(false);
    wake();
}

void WaylandBackend::end_read(bool read) {
    if (!m_reading) return;
    m_reading = false;
    if (read)
        check_connection(wl_display_read_events(m_display));
    else
        wl_display_cancel_read(m_display);
}

bool WaylandBackend::pump() {
    if (m_lost) return false;
    if (!m_reading) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                lose();
                return false;
            }
        }
        m_reading = true;
    }
    pollfd p{wl_display_get_fd(m_display), POLLIN, 0};
    end_read(poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)));
    if (!m_lost && wl_display_dispatch_pending(m_display) < 0) lose();
    read_repeat();
    std::uint64_t expired = 0;
    if (!m_lost && read(m_first_configure_timer, &expired, sizeof expired) == sizeof expired &&
        expired > 0 && !m_shown_once) {
        lose("Wayland display '" + m_display_name + "': no configure of the first window within " +
             seconds(startup_bound_ms));
    }
    return !m_events.empty();
}

void WaylandBackend::before_wait() {
    if (m_lost) {
        if (!m_lost.reported()) wake();
        return;
    }
    if (wl_display_dispatch_pending(m_display) < 0) {
        lose();
        return;
    }
    if (!m_events.empty()) {
        wake();
        return;
    }
    set_pending_cursor();
    // A configure whose answer changed nothing drawn, such as activation on a
    // compositor that draws the caption, still takes effect only with a
    // commit, and nothing else will make one.
    for (auto& [id, s] : m_surfaces) {
        if (!s.answer_due || !s.configured || !s.painted || s.drawing || !s.xdg) continue;
        s.answer_due = false;
        wl_surface_commit(s.surface);
    }
    if (m_frame_shown && !m_warm) {
        // Once the compositor has shown a frame of ours, render the glyphs
        // the first menu or box would otherwise wait for. Not straight after
        // the first commit: the compositor is still mapping the window then,
        // and work of ours at that moment puts the window up later.
        m_warm = true;
        char printable[95];
        for (int i = 0; i < 95; ++i) printable[i] = static_cast<char>(32 + i);
        m_font.measure(std::string_view(printable, sizeof printable));
    }
    // Between here and the next next_event nothing else reads the socket:
    // whatever arrives wakes the wait, and next_event reads it.
    if (!m_reading) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                lose();
                return;
            }
        }
        m_reading = true;
    }
    if (!m_events.empty()) wake();
    check_connection(wl_display_flush(m_display));
}

bool WaylandBackend::next_event(Event& out) {
    if (m_session_end) {
        m_session_end = false;
        out = Event{};
        out.kind = EventKind::SessionEnd;
        return true;
    }
    if (m_events.empty()) pump();
    if (!m_events.empty()) {
        out = std::move(m_events.front());
        m_events.pop_front();
        return true;
    }
    clear_wake();
    return m_lost.report(out);
}

}  // namespace display::wayland
