#include <sys/timerfd.h>

#include <algorithm>
#include <climits>

#include "wayland_backend_impl.h"

namespace display::wayland {

// --- configure -------------------------------------------------------------

void WaylandBackend::toplevel_configure(Surface& s, int width, int height, wl_array* states) {
    s.pending_size = {width > 0 ? clamp_extent(width) : 0, height > 0 ? clamp_extent(height) : 0};
    s.pending_maximized = false;
    s.pending_activated = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        // Full screen is maximised as far as the window system knows: the
        // compositor's size, no border to drag.
        if (begin[i] == XDG_TOPLEVEL_STATE_MAXIMIZED || begin[i] == XDG_TOPLEVEL_STATE_FULLSCREEN)
            s.pending_maximized = true;
        if (begin[i] == XDG_TOPLEVEL_STATE_ACTIVATED) s.pending_activated = true;
        // Resizing needs nothing of its own: each size it gives is answered
        // within the frame callbacks' pace, as any configure is.
    }
}

void WaylandBackend::popup_configure(Surface& s, int x, int y, int width, int height) {
    const Surface* owner = find(s.owner);
    if (!owner) return;
    Rect rect = Rect::from_size({owner->rect.left + x, owner->rect.top + y},
                                {width > 0 ? clamp_extent(width) : s.rect.width(),
                                 height > 0 ? clamp_extent(height) : s.rect.height()});
    if (rect == s.rect) return;
    s.rect = rect;
    Event e;
    e.kind = EventKind::Configure;
    e.surface = s.id;
    e.rect = rect;
    push(std::move(e));
}

void WaylandBackend::surface_configure(Surface& s, std::uint32_t serial) {
    if (!s.xdg) return;
    xdg_surface_ack_configure(s.xdg, serial);
    const bool first = !s.configured;
    s.configured = true;
    if (!m_shown_once && m_first_configure_armed) {
        itimerspec off{};
        timerfd_settime(m_first_configure_timer, 0, &off, nullptr);
    }
    m_shown_once = true;
    s.answer_due = true;
    if (s.toplevel) {
        // The state the compositor gave, whatever was asked: the window
        // system hears it before the size that comes with it.
        const ShowState given = s.pending_maximized ? ShowState::Maximized : ShowState::Normal;
        const bool was_maximized = s.maximized_given;
        s.maximized_given = s.pending_maximized;
        if (s.state != ShowState::Hidden && s.state != ShowState::Minimized && s.state != given) {
            s.state = given;
            Event e;
            e.kind = EventKind::StateChanged;
            e.surface = s.id;
            e.show_state = given;
            push(std::move(e));
        }
        Size size = s.pending_size;
        // No size: ours to choose; coming back from maximised, the one it had.
        if ((size.width <= 0 || size.height <= 0) && was_maximized && !s.pending_maximized)
            size = s.floating_size;
        if (!s.pending_maximized && size.width > 0 && size.height > 0) s.floating_size = size;
        // Activation is the compositor's to give; the window system follows.
        if (s.pending_activated != s.activated) {
            s.activated = s.pending_activated;
            Event e;
            e.kind = s.activated ? EventKind::FocusIn : EventKind::FocusOut;
            e.surface = s.id;
            // Going from one of our windows to another is not the
            // application losing the activation.
            e.deactivated = !s.activated &&
                            std::none_of(m_surfaces.begin(), m_surfaces.end(),
                                         [](const auto& entry) { return entry.second.activated; });
            push(std::move(e));
        }
        if (size.width > 0 && size.height > 0 &&
            (size.width != s.rect.width() || size.height != s.rect.height())) {
            s.rect = Rect::from_size({s.rect.left, s.rect.top}, size);
            Event e;
            e.kind = EventKind::Configure;
            e.surface = s.id;
            e.rect = s.rect;
            push(std::move(e));
        }
    }
    if (first) {
        if (s.drawing && s.painted)
            commit(s);  // painted while the compositor was still deciding
        else
            push_simple(EventKind::Expose, s.id,
                        Rect::from_size({0, 0}, {s.rect.width(), s.rect.height()}));
    }
}

void WaylandBackend::popup_done(Surface& s) {
    unmap(s);
    // As on X11 when the pointer is pressed outside every window of ours: a
    // press on no surface, far from anything, which ends the menu loop.
    Event e;
    e.kind = EventKind::ButtonPress;
    e.surface = 0;
    e.button = Button::Left;
    e.position = e.screen_position = {INT_MIN / 2, INT_MIN / 2};
    e.modifiers = current_modifiers();
    push(e);
    e.kind = EventKind::ButtonRelease;
    push(e);
}

void WaylandBackend::close_requested(Surface& s) {
    push_simple(EventKind::CloseRequest, s.id);
}

void WaylandBackend::decoration_mode(Surface& s, std::uint32_t mode) {
    const bool server = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
    if (s.role != SurfaceRole::Frame || server == m_server_decorations) return;
    m_server_decorations = server;
    compute_metrics();
    push_simple(EventKind::ScreenChanged, 0);
}

void WaylandBackend::surface_enter(Surface& s, wl_output* output, bool entered) {
    auto it = std::find_if(m_outputs.begin(), m_outputs.end(),
                           [&](const auto& o) { return o->output == output; });
    if (it == m_outputs.end()) return;
    if (entered)
        s.outputs.push_back(it->get());
    else
        std::erase(s.outputs, it->get());
    if (s.role != SurfaceRole::Frame || s.outputs.empty()) return;
    output_changed();
}

void WaylandBackend::preferred_scale(Surface& s, std::uint32_t scale) {
    if (s.role == SurfaceRole::Frame) set_scale(scale / 120.0);
}

}  // namespace display::wayland
