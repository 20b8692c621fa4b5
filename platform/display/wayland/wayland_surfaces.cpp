/*
 * Creates, maps, changes and destroys the surfaces behind frames, dialogs and menus, and passes
 * the compositor's events about them to the backend. create_surface() makes a bare wl_surface with
 * a buffer pool; set_show_state() later gives it a role through map_toplevel() or map_popup(), and
 * unmap() takes the role away while the entry stays for another showing. Mapping ends in a commit
 * without a buffer, and painted content has to wait for the configure that answers it. Listeners
 * carry the Surface as their data, so its address must hold until destroy_surface() erases it.
 */
#include <sys/timerfd.h>

#include <algorithm>

#include "display/kit/popup_placement.h"
#include "positioner.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

namespace {

// A protocol object destroyed, where there is one, and forgotten.
template <class T>
void drop(T*& object, void (*destroy)(T*)) {
    // Clearing the caller's pointer makes a second call do nothing, so unmap() can run on a
    // surface that is already unmapped.
    if (object) destroy(object);
    object = nullptr;
}

// --- listeners -------------------------------------------------------------

const wl_surface_listener surface_listener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            auto* s = static_cast<Surface*>(data);
            // Enter and leave share one handler; the flag tells them apart.
            s->backend->surface_enter(*s, output, true);
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            auto* s = static_cast<Surface*>(data);
            s->backend->surface_enter(*s, output, false);
        },
};

// This configure closes a batch: the toplevel's or popup's own configure comes first with the
// size, then this one with the serial to acknowledge.
const xdg_surface_listener xdg_surface_listener_ = {
    .configure =
        [](void* data, xdg_surface*, std::uint32_t serial) {
            auto* s = static_cast<Surface*>(data);
            s->backend->surface_configure(*s, serial);
        },
};

// libwayland aborts on an event whose handler is null, so the events not used here get empty
// functions.
const xdg_toplevel_listener toplevel_listener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
            auto* s = static_cast<Surface*>(data);
            s->backend->toplevel_configure(*s, width, height, states);
        },
    .close =
        [](void* data, xdg_toplevel*) {
            auto* s = static_cast<Surface*>(data);
            s->backend->close_requested(*s);
        },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const xdg_popup_listener popup_listener = {
    .configure =
        [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t width,
           std::int32_t height) {
            auto* s = static_cast<Surface*>(data);
            s->backend->popup_configure(*s, x, y, width, height);
        },
    .popup_done =
        [](void* data, xdg_popup*) {
            // Sent when the compositor dismisses the popup, for instance after a click outside a
            // grabbing menu.
            auto* s = static_cast<Surface*>(data);
            s->backend->popup_done(*s);
        },
    .repositioned = [](void*, xdg_popup*, std::uint32_t) {},
};

const zxdg_toplevel_decoration_v1_listener decoration_listener = {
    .configure =
        [](void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
            auto* s = static_cast<Surface*>(data);
            s->backend->decoration_mode(*s, mode);
        },
};

const wp_fractional_scale_v1_listener fractional_listener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
            // The protocol counts the scale in 120ths, so 180 stands for 1.5; it is handed on
            // unconverted.
            auto* s = static_cast<Surface*>(data);
            s->backend->preferred_scale(*s, scale);
        },
};

const xdg_activation_token_v1_listener activation_token_listener = {
    .done =
        [](void* data, xdg_activation_token_v1*, const char* token) {
            // This is the surface to be activated, not the focused one that was named in the
            // request.
            auto* s = static_cast<Surface*>(data);
            s->backend->activation_done(*s, token);
        },
};

const gtk_surface1_listener gtk_surface_listener = {
    .configure = [](void*, gtk_surface1*, wl_array*) {},
};

}  // namespace

// --- surfaces --------------------------------------------------------------

Surface* WaylandBackend::find(SurfaceId id) {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

const Surface* WaylandBackend::find(SurfaceId id) const {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

// Looks up our entry for a surface named in an event, by walking through them all. The null check
// keeps an entry without a wl_surface from matching a null argument.
Surface* WaylandBackend::find_wl(wl_surface* surface) {
    if (!surface) return nullptr;
    for (auto& [id, s] : m_surfaces)
        if (s.surface == surface) return &s;
    return nullptr;
}

SurfaceId WaylandBackend::create_surface(const SurfaceParams& params) {
    if (m_lost) return 0;
    // A menu is placed against its owner and later mapped as its popup, so it is refused without
    // one.
    if (is_menu(params.role) && !find(params.owner)) return 0;
    const SurfaceId id = m_next_id++;
    // The listeners and the pool's callback keep this reference, so the container must leave its
    // elements in place as others are added.
    Surface& s = m_surfaces[id];
    s.backend = this;
    s.id = id;
    s.role = params.role;
    s.owner = params.owner;
    s.rect =
        Rect::from_size({params.rect.left, params.rect.top},
                        {clamp_extent(params.rect.width()), clamp_extent(params.rect.height())});
    s.title = params.title;
    s.placement = params.placement;
    if (const Surface* owner = find(params.owner); owner && params.placement) {
        // Our guess of where the compositor puts it; a configure says where it did.
        s.rect = kit::place_popup(*params.placement, {owner->rect.left, owner->rect.top},
                                  {s.rect.width(), s.rect.height()}, monitors().front().rect);
    }
    // Kept for map_popup(), where the grab has to name the input that opened the menu.
    s.input_serial = params.input_serial;
    s.surface = wl_compositor_create_surface(m_compositor);
    wl_surface_add_listener(s.surface, &surface_listener, &s);
    s.pool = std::make_unique<BufferPool>([this, &s](Size size) { return make_buffer(s, size); });
    // Both are needed: a buffer at a fractional scale can be shown at the right size only through
    // a viewport.
    if (m_viewporter && m_fractional_manager) {
        s.viewport = wp_viewporter_get_viewport(m_viewporter, s.surface);
        s.fractional =
            wp_fractional_scale_manager_v1_get_fractional_scale(m_fractional_manager, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &fractional_listener, &s);
    }
    return id;
}

// Takes the role from the surface but keeps the wl_surface, pool, title and show state, so that it
// can be mapped again. The order matters to the protocols: the decoration goes before its
// toplevel, and the toplevel or popup before the xdg_surface.
void WaylandBackend::unmap(Surface& s) {
    // A callback left pending would hold back the first ordinary commit after the next mapping.
    drop(s.frame, wl_callback_destroy);
    drop(s.activation, xdg_activation_token_v1_destroy);
    drop(s.dialog, xdg_dialog_v1_destroy);
    s.answer_due = false;
    s.activated = false;
    drop(s.decoration, zxdg_toplevel_decoration_v1_destroy);
    drop(s.toplevel, xdg_toplevel_destroy);
    drop(s.popup, xdg_popup_destroy);
    drop(s.xdg, xdg_surface_destroy);
    // Makes commit() wait for the configure of the next mapping.
    s.configured = false;
    if (s.surface && !m_lost) {
        // A surface without a role shows nothing once its buffer is gone.
        wl_surface_attach(s.surface, nullptr, 0, 0);
        wl_surface_commit(s.surface);
    }
    s.painted = false;
}

// Tears down the role, then the buffers, then the objects attached to the wl_surface, then the
// wl_surface itself. An unknown id is ignored.
void WaylandBackend::destroy_surface(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    // The painter still points into a buffer that goes with the pool below. It is ended directly,
    // not through end_paint(), as the damage is of no more use.
    if (m_painting == id) {
        m_painter->end();
        m_painting = 0;
    }
    // Popups first: a parent must outlive its popups.
    for (auto& [other_id, other] : m_surfaces)
        if (other.owner == id && other.popup) unmap(other);
    unmap(*s);
    // This points to a buffer of the pool, so it is forgotten before the pool goes.
    s->drawing = nullptr;
    s->pool.reset();
    // GNOME's surface goes with the wl_surface: mutter takes one a surface.
    if (s->gtk) gtk_surface1_destroy(s->gtk);
    if (s->fractional) wp_fractional_scale_v1_destroy(s->fractional);
    if (s->viewport) wp_viewport_destroy(s->viewport);
    if (s->surface) wl_surface_destroy(s->surface);
    // A focus left standing would name an id that find() no longer knows.
    if (m_key_focus == id) m_key_focus = 0;
    if (m_pointer_focus == id) m_pointer_focus = 0;
    // Events already queued for it name a surface that is gone.
    std::erase_if(m_events, [&](const Event& e) { return e.surface == id; });
    // Last, since s points into the container and is used up to here.
    m_surfaces.erase(id);
}

Rect WaylandBackend::surface_rect(SurfaceId id) const {
    const Surface* s = find(id);
    return s ? s->rect : Rect{};
}

void WaylandBackend::set_title(SurfaceId id, std::string_view title) {
    Surface* s = find(id);
    if (!s) return;
    // Kept even while the window is not mapped; map_toplevel() sends it then.
    s->title = std::string(title);
    if (s->toplevel && !m_lost) xdg_toplevel_set_title(s->toplevel, s->title.c_str());
}

void WaylandBackend::set_geometry(SurfaceId id, const Rect& rect) {
    Surface* s = find(id);
    if (!s) return;
    // Only the compositor moves windows; the corner stays what we were told,
    // as the origin of this surface's coordinates on our side.
    s->rect = Rect::from_size({rect.left, rect.top},
                              {clamp_extent(rect.width()), clamp_extent(rect.height())});
    // A maximized size is not one to go back to, so the floating size from before is left as it
    // is.
    if (s->state != ShowState::Maximized) s->floating_size = {s->rect.width(), s->rect.height()};
    // Equal minimum and maximum sizes tell the compositor that the dialog cannot be resized; both
    // follow when its size changes.
    if (s->toplevel && s->role == SurfaceRole::Dialog && !m_lost) {
        xdg_toplevel_set_min_size(s->toplevel, s->rect.width(), s->rect.height());
        xdg_toplevel_set_max_size(s->toplevel, s->rect.width(), s->rect.height());
    }
}

// Expects a surface without a role and with its show state already stored, as the maximized
// request below reads it. Title, parent, size limits and decoration are all sent before the first
// commit, so the compositor knows them when it chooses the first size.
void WaylandBackend::map_toplevel(Surface& s) {
    s.xdg = xdg_wm_base_get_xdg_surface(m_wm_base, s.surface);
    xdg_surface_add_listener(s.xdg, &xdg_surface_listener_, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdg);
    xdg_toplevel_add_listener(s.toplevel, &toplevel_listener, &s);
    xdg_toplevel_set_app_id(s.toplevel, m_app_id.c_str());
    xdg_toplevel_set_title(s.toplevel, s.title.c_str());
    if (s.role == SurfaceRole::Dialog) {
        // An owner that is not mapped has no toplevel to name, and the dialog then goes without a
        // parent.
        if (Surface* owner = find(s.owner); owner && owner->toplevel)
            xdg_toplevel_set_parent(s.toplevel, owner->toplevel);
        // A box has the size its text gives it.
        xdg_toplevel_set_min_size(s.toplevel, s.rect.width(), s.rect.height());
        xdg_toplevel_set_max_size(s.toplevel, s.rect.width(), s.rect.height());
        mark_modal(s);
    }
    if (m_decoration_manager) {
        s.decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(m_decoration_manager, s.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(s.decoration, &decoration_listener, &s);
        // This is only a wish; the compositor's choice comes back through decoration_mode().
        zxdg_toplevel_decoration_v1_set_mode(s.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (s.state == ShowState::Maximized) xdg_toplevel_set_maximized(s.toplevel);
    // What an earlier mapping was told no longer counts.
    s.pending_size = {};
    s.activated = false;
    s.maximized_given = false;
    // Set once from the first size, so that mapping again keeps a size recorded since.
    if (s.floating_size.width <= 0) s.floating_size = {s.rect.width(), s.rect.height()};
    // The first commit carries no buffer; the compositor answers with a configure.
    wl_surface_commit(s.surface);
    if (!m_shown_once && !m_first_configure_armed) {
        // Until a first window is configured we are still starting.
        itimerspec t{};
        // Split because timerfd takes fewer than a thousand million nanoseconds: 2500 ms would be
        // 2 s and 500,000,000 ns. The interval stays zero, so the timer fires once.
        t.it_value.tv_sec = startup_bound_ms / 1000;
        t.it_value.tv_nsec = (startup_bound_ms % 1000) * 1'000'000L;
        timerfd_settime(m_first_configure_timer, 0, &t, nullptr);
        // Further windows mapped during the start do not push the deadline back.
        m_first_configure_armed = true;
    }
}

// Returns false while the owner is not mapped, since the popup needs the owner's xdg_surface as
// its parent; set_show_state() then puts the menu back to hidden.
bool WaylandBackend::map_popup(Surface& s) {
    Surface* owner = find(s.owner);
    if (!owner || !owner->xdg) return false;
    // A menu created without a placement gets one worked out from its rectangle and the owner's
    // corner.
    PopupPlacement placement =
        s.placement ? *s.placement
                    : placement_from_rect(s.rect, {owner->rect.left, owner->rect.top});
    // A positioner with a zero size is a protocol error, so a rectangle without width asks for 1
    // by 1.
    PositionerRequest request = positioner_for(
        placement, s.rect.width() > 0 ? Size{s.rect.width(), s.rect.height()} : Size{1, 1});
    xdg_positioner* p = xdg_wm_base_create_positioner(m_wm_base);
    xdg_positioner_set_size(p, request.size.width, request.size.height);
    xdg_positioner_set_anchor_rect(p, request.anchor.left, request.anchor.top,
                                   request.anchor.width(), request.anchor.height());
    xdg_positioner_set_anchor(p, request.anchor_edge);
    xdg_positioner_set_gravity(p, request.gravity);
    xdg_positioner_set_constraint_adjustment(p, request.constraint_adjustment);
    s.xdg = xdg_wm_base_get_xdg_surface(m_wm_base, s.surface);
    xdg_surface_add_listener(s.xdg, &xdg_surface_listener_, &s);
    s.popup = xdg_surface_get_popup(s.xdg, owner->xdg, p);
    // The popup has taken over the positioner's state when it was created, so the positioner can
    // go at once.
    xdg_positioner_destroy(p);
    xdg_popup_add_listener(s.popup, &popup_listener, &s);
    // The grab needs the serial of the input that opened the menu, and must
    // come before the first commit.
    const std::uint32_t serial = s.input_serial ? s.input_serial : m_last_serial;
    // With no input seen yet there is no serial to give, and the popup maps without a grab.
    if (m_seat && serial) xdg_popup_grab(s.popup, m_seat, serial);
    wl_surface_commit(s.surface);
    return true;
}

// Maps a surface when it is first shown, unmaps it when hidden, and for a mapped toplevel sends
// just the request that the change calls for. The new state is stored ahead of the mapping because
// map_toplevel() reads it.
void WaylandBackend::set_show_state(SurfaceId id, ShowState state, bool) {
    Surface* s = find(id);
    if (!usable(s)) return;
    const ShowState was = s->state;
    s->state = state;
    const bool shown = state != ShowState::Hidden;
    if (is_menu(s->role)) {
        // A popup cannot be minimized, so that takes the menu down as hiding does.
        if (!shown || state == ShowState::Minimized)
            unmap(*s);
        else if (!s->xdg && !map_popup(*s))
            s->state = ShowState::Hidden;
        return;
    }
    if (!shown) {
        if (s->xdg) unmap(*s);
        return;
    }
    if (!s->xdg) {
        map_toplevel(*s);
        // map_toplevel() asks for the maximized state itself but not for this one.
        if (state == ShowState::Minimized) xdg_toplevel_set_minimized(s->toplevel);
        return;
    }
    // The previous state decides, so a repeated Maximized or Normal sends nothing. Going from
    // Minimized to Normal sends nothing either, as xdg_toplevel has no request to undo minimizing.
    if (state == ShowState::Maximized && was != ShowState::Maximized)
        xdg_toplevel_set_maximized(s->toplevel);
    else if (state == ShowState::Normal && was == ShowState::Maximized)
        xdg_toplevel_unset_maximized(s->toplevel);
    else if (state == ShowState::Minimized)
        xdg_toplevel_set_minimized(s->toplevel);
}

bool WaylandBackend::grab_input(SurfaceId id) {
    // A popup's grab is taken when it maps; the menu bar alone needs none, as
    // the frame keeps the keyboard.
    return usable(find(id));
}

// The serial should be that of the press that began the drag, as the compositor may ignore any
// other. True means only that the request was sent.
bool WaylandBackend::begin_move(SurfaceId id, std::uint32_t serial) {
    Surface* s = find(id);
    if (!usable(s) || !s->toplevel || !m_seat) return false;
    xdg_toplevel_move(s->toplevel, m_seat, serial);
    return true;
}

bool WaylandBackend::begin_resize(SurfaceId id, unsigned edges, std::uint32_t serial) {
    Surface* s = find(id);
    if (!usable(s) || !s->toplevel || !m_seat) return false;
    // Edge's bits are xdg_toplevel's resize_edge values, corners included.
    static constexpr unsigned valid[] = {1, 2, 4, 5, 6, 8, 9, 10};
    // 5 is top (1) with left (4), a corner. 3 and 12 would join opposite edges and 0 names none,
    // so those are refused here and never reach the compositor.
    if (std::find(std::begin(valid), std::end(valid), edges) == std::end(valid)) return false;
    xdg_toplevel_resize(s->toplevel, m_seat, serial, edges);
    return true;
}

// --- raise, focus and modality --------------------------------------------

void WaylandBackend::request_activation(SurfaceId id) {
    Surface* s = find(id);
    if (!usable(s) || !s->toplevel || !m_activation) return;
    // Nothing to do for a window already active. A token object still set means a request is under
    // way, and it stays set until activation_done() or unmap() clears it.
    if (s->activated || m_key_focus == id || s->activation) return;
    // A window not yet shown is the compositor's to focus (with the
    // launcher's token, at its first map); without any input of ours there
    // is nothing the compositor would grant a token for.
    if (!s->configured || !m_last_serial) return;
    // The compositor grants it for the user's latest input, to the surface
    // that had the keyboard then.
    s->activation = xdg_activation_v1_get_activation_token(m_activation);
    xdg_activation_token_v1_add_listener(s->activation, &activation_token_listener, s);
    if (m_seat && m_last_serial)
        xdg_activation_token_v1_set_serial(s->activation, m_last_serial, m_seat);
    if (const Surface* focus = find(m_key_focus); focus && focus->surface)
        xdg_activation_token_v1_set_surface(s->activation, focus->surface);
    xdg_activation_token_v1_set_app_id(s->activation, m_app_id.c_str());
    xdg_activation_token_v1_commit(s->activation);
}

// Second half of request_activation(): the token granted is spent at once on the surface that
// asked. A token object yields a single token, so it is destroyed here, which also lets the next
// request through.
void WaylandBackend::activation_done(Surface& s, const char* token) {
    if (s.activation) xdg_activation_token_v1_destroy(s.activation);
    s.activation = nullptr;
    if (s.surface && token && !m_lost) xdg_activation_v1_activate(m_activation, token, s.surface);
}

// Called from map_toplevel() at each mapping, once the toplevel exists.
void WaylandBackend::mark_modal(Surface& s) {
    // A box is modal to its frame. Without the mark mutter places a child
    // toplevel by its own rules, below the frame's corner; with it, over the
    // frame. xdg-dialog where offered; mutter 43 knows only GNOME's protocol.
    if (m_wm_dialog && !s.dialog) {
        s.dialog = xdg_wm_dialog_v1_get_xdg_dialog(m_wm_dialog, s.toplevel);
        xdg_dialog_v1_set_modal(s.dialog);
    } else if (m_gtk_shell && !m_wm_dialog) {
        // unmap() leaves this object alone, so a dialog shown again reuses it and only the modal
        // mark is sent anew.
        if (!s.gtk) {
            s.gtk = gtk_shell1_get_gtk_surface(m_gtk_shell, s.surface);
            gtk_surface1_add_listener(s.gtk, &gtk_surface_listener, &s);
        }
        gtk_surface1_set_modal(s.gtk);
    }
}

}  // namespace display::wayland
