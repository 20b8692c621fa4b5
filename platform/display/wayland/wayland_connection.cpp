#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "display/kit/clock.h"
#include "display/launch_tokens.h"
#include "display/wayland/wayland_backend.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

namespace {

void library_log(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // The compositor chose part of this text: no control characters, one line.
    std::string clean;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F)
            clean += *p;
        else if (c != '\n' && !clean.empty())
            clean += ' ';
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    if (!clean.empty()) g_library_said = std::move(clean);
}

std::int64_t now_ms() {
    return static_cast<std::int64_t>(kit::now_us() / 1000);
}

// The application's id, as GTK gives its application id: the compositor
// finds the launcher's entry, its icon and name, by it.
std::string app_id() {
    return QUORLIN_APP_ID;
}

// --- listeners -------------------------------------------------------------

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            static_cast<WaylandBackend*>(data)->global(registry, name, interface, version);
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
            static_cast<WaylandBackend*>(data)->global_remove(name);
        },
};

const xdg_wm_base_listener wm_base_listener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_output_listener output_listener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            static_cast<Output*>(data)->mode = {std::clamp(width, 0, max_extent),
                                                std::clamp(height, 0, max_extent)};
        },
    .done = [](void* data, wl_output*) { static_cast<Output*>(data)->backend->output_changed(); },
    .scale =
        [](void* data, wl_output*, std::int32_t factor) {
            static_cast<Output*>(data)->scale = std::clamp(factor, 1, 8);
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdg_output_listener = {
    .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            static_cast<Output*>(data)->logical = {std::clamp(width, 0, max_extent),
                                                   std::clamp(height, 0, max_extent)};
        },
    // Before version 3 the output's own done does not cover these.
    .done = [](void* data,
               zxdg_output_v1*) { static_cast<Output*>(data)->backend->output_changed(); },
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const gtk_shell1_listener gtk_shell_listener = {
    .capabilities = [](void*, gtk_shell1*, std::uint32_t) {},
};

}  // namespace

// --- opening and closing ---------------------------------------------------

std::unique_ptr<WaylandBackend> WaylandBackend::open(std::string& error) {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    std::string name = env && *env ? env : "wayland-0";
    wl_log_set_handler_client(library_log);
    g_library_said.clear();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        error = "cannot connect to Wayland display '" + name +
                "' (WAYLAND_DISPLAY): " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WaylandBackend> backend(new WaylandBackend());
    backend->m_display = display;
    backend->m_display_name = name;
    if (!backend->init(error)) return nullptr;
    return backend;
}

// What the library last said of a fault (a protocol error, a malformed
// message). It goes into our one line instead of standard error of its own.
// Defined after open, whose name this file's initialiser takes: the start-up
// code's order (cmake/start_code.ld) names it so.
std::string g_library_said;

// The library's words, where it said any, after ours.
std::string with_library_said(std::string ours) {
    if (!g_library_said.empty()) ours += ": " + g_library_said;
    g_library_said.clear();
    return ours;
}

// A round trip that gives up at its deadline: the library's own waits for
// ever on a compositor that accepted the connection and then said nothing.
// meanwhile runs once the request is on its way, while the compositor answers.
bool WaylandBackend::bounded_roundtrip(const char* what, std::string& error,
                                       const std::function<void()>& meanwhile) {
    const std::string where = "Wayland display '" + m_display_name + "'";
    bool done = false;
    static const wl_callback_listener sync_listener = {
        .done =
            [](void* data, wl_callback* callback, std::uint32_t) {
                *static_cast<bool*>(data) = true;
                wl_callback_destroy(callback);
            },
    };
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &sync_listener, &done);
    if (meanwhile) {
        wl_display_flush(m_display);  // a full socket is waited for below
        meanwhile();
    }
    const std::int64_t deadline = now_ms() + startup_bound_ms;
    const int fd = wl_display_get_fd(m_display);
    bool lost = false, late = false;
    while (!done && !lost && !late) {
        while (!lost && wl_display_prepare_read(m_display) != 0)
            lost = wl_display_dispatch_pending(m_display) < 0;
        if (lost || done) {
            if (!lost) wl_display_cancel_read(m_display);
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (wl_display_flush(m_display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(m_display);
                lost = true;
                break;
            }
            p.events |= POLLOUT;  // the socket is full: wait for room as well
        }
        const std::int64_t left = deadline - now_ms();
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(m_display);
            continue;
        }
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            late = true;
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            wl_display_cancel_read(m_display);
            continue;
        }
        lost = wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0;
    }
    if (done) return true;
    wl_callback_destroy(callback);
    if (late) {
        error = where + ": no answer to " + what + " within " + seconds(startup_bound_ms);
    } else {
        error = "lost the connection to " + where + " while starting";
        if (wl_display_get_error(m_display) == EPROTO && g_library_said.empty())
            error += " (protocol error)";
        error = with_library_said(std::move(error));
    }
    return false;
}

bool WaylandBackend::init(std::string& error) {
    const std::string where = "Wayland display '" + m_display_name + "'";
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registry_listener, this);
    // The globals, then what the outputs say of themselves once bound (mode,
    // scale, logical size): the frame's first size is a share of its output
    // in surface units, and its buffer and the font's pixels follow the
    // output's scale. Only the registry's answer names the outputs to bind,
    // so the second round trip cannot go with the first. The font is read
    // while the compositor answers each, which hides both waits; its size
    // waits on their scale only where that is not 1.
    std::string font_error;
    bool font = false;
    if (!bounded_roundtrip("the first round trip", error, text::Font::read_configuration) ||
        !bounded_roundtrip("the round trip for its outputs and seat", error,
                           [&] { font = open_font(font_error); }))
        return false;
    if (!m_compositor || !m_shm || !m_wm_base) {
        error = where + " offers no " +
                std::string(!m_compositor ? "wl_compositor"
                            : !m_shm      ? "wl_shm"
                                          : "xdg_wm_base");
        return false;
    }
    m_repeat_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_first_configure_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_repeat_timer < 0 || m_first_configure_timer < 0 || !m_signals.install()) {
        error = std::string("cannot wait for Wayland events: ") + std::strerror(errno);
        return false;
    }
    m_app_id = app_id();
    // A launcher that knows only X11's startup id may hand a token in it.
    LaunchTokens tokens = take_launch_tokens();
    m_activation_token =
        tokens.activation_token.empty() ? tokens.startup_id : tokens.activation_token;
    for (auto& o : m_outputs) m_scale = std::max<double>(m_scale, o->scale);
    // Boxes and frames get their caption from the compositor where it offers
    // to draw them; a compositor that then says otherwise is followed later.
    m_server_decorations = m_decoration_manager != nullptr;
    if (font && m_scale != 1.0) font = open_font(font_error);
    if (!font) {
        error = font_error;
        return false;
    }
    m_painter = std::make_unique<PixmanPainter>(m_font);
    compute_metrics();
    return true;
}

WaylandBackend::~WaylandBackend() {
    if (m_reading) wl_display_cancel_read(m_display);
    m_reading = false;
    while (!m_surfaces.empty()) destroy_surface(m_surfaces.begin()->first);
    if (m_cursor_shape) wp_cursor_shape_device_v1_destroy(m_cursor_shape);
    if (m_cursor_surface) wl_surface_destroy(m_cursor_surface);
    if (m_cursor_theme) wl_cursor_theme_destroy(m_cursor_theme);
    if (m_cursor_buffer) wl_buffer_destroy(m_cursor_buffer);
    if (m_xkb_state) xkb_state_unref(m_xkb_state);
    if (m_keymap) xkb_keymap_unref(m_keymap);
    if (m_xkb) xkb_context_unref(m_xkb);
    if (m_keyboard) wl_keyboard_destroy(m_keyboard);
    if (m_pointer) wl_pointer_destroy(m_pointer);
    if (m_seat) wl_seat_destroy(m_seat);
    for (auto& o : m_outputs) {
        if (o->xdg_output) zxdg_output_v1_destroy(o->xdg_output);
        wl_output_destroy(o->output);
    }
    m_outputs.clear();
    if (m_output_manager) zxdg_output_manager_v1_destroy(m_output_manager);
    if (m_fractional_manager) wp_fractional_scale_manager_v1_destroy(m_fractional_manager);
    if (m_activation) xdg_activation_v1_destroy(m_activation);
    if (m_cursor_shape_manager) wp_cursor_shape_manager_v1_destroy(m_cursor_shape_manager);
    if (m_wm_dialog) xdg_wm_dialog_v1_destroy(m_wm_dialog);
    if (m_gtk_shell) gtk_shell1_destroy(m_gtk_shell);
    if (m_viewporter) wp_viewporter_destroy(m_viewporter);
    if (m_decoration_manager) zxdg_decoration_manager_v1_destroy(m_decoration_manager);
    if (m_wm_base) xdg_wm_base_destroy(m_wm_base);
    if (m_shm) wl_shm_destroy(m_shm);
    if (m_compositor) wl_compositor_destroy(m_compositor);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) {
        if (!m_lost) wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
    if (m_repeat_timer >= 0) ::close(m_repeat_timer);
    if (m_first_configure_timer >= 0) ::close(m_first_configure_timer);
}

void WaylandBackend::global(wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
    auto bind = [&](const wl_interface* i, std::uint32_t wanted) {
        return wl_registry_bind(registry, name, i, std::min(version, wanted));
    };
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name && !m_compositor) {
        if (version >= 4)
            m_compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (is == wl_shm_interface.name && !m_shm) {
        m_shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (is == xdg_wm_base_interface.name && !m_wm_base) {
        m_wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(m_wm_base, &wm_base_listener, this);
    } else if (is == wl_seat_interface.name && !m_seat) {
        m_seat_version = std::min(version, 5u);
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        static const wl_seat_listener seat_listener = {
            .capabilities =
                [](void* data, wl_seat*, std::uint32_t caps) {
                    static_cast<WaylandBackend*>(data)->seat_capabilities(caps);
                },
            .name = [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(m_seat, &seat_listener, this);
    } else if (is == wl_output_interface.name) {
        if (version < 2) return;
        auto o = std::make_unique<Output>();
        o->backend = this;
        o->name = name;
        o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        wl_output_add_listener(o->output, &output_listener, o.get());
        watch_logical_size(*o);
        m_outputs.push_back(std::move(o));
    } else if (is == zxdg_output_manager_v1_interface.name && !m_output_manager) {
        m_output_manager = static_cast<zxdg_output_manager_v1*>(
            bind(&zxdg_output_manager_v1_interface, std::min(version, 3u)));
        for (auto& o : m_outputs) watch_logical_size(*o);
    } else if (is == zxdg_decoration_manager_v1_interface.name && !m_decoration_manager) {
        m_decoration_manager = static_cast<zxdg_decoration_manager_v1*>(
            bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (is == wp_viewporter_interface.name && !m_viewporter) {
        m_viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (is == wp_fractional_scale_manager_v1_interface.name && !m_fractional_manager) {
        m_fractional_manager = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (is == xdg_activation_v1_interface.name && !m_activation) {
        m_activation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
    } else if (is == wp_cursor_shape_manager_v1_interface.name && !m_cursor_shape_manager) {
        m_cursor_shape_manager = static_cast<wp_cursor_shape_manager_v1*>(
            bind(&wp_cursor_shape_manager_v1_interface, 1));
    } else if (is == xdg_wm_dialog_v1_interface.name && !m_wm_dialog) {
        m_wm_dialog = static_cast<xdg_wm_dialog_v1*>(bind(&xdg_wm_dialog_v1_interface, 1));
    } else if (is == gtk_shell1_interface.name && !m_gtk_shell) {
        m_gtk_shell = static_cast<gtk_shell1*>(bind(&gtk_shell1_interface, 1));
        gtk_shell1_add_listener(m_gtk_shell, &gtk_shell_listener, this);
    }
}

void WaylandBackend::watch_logical_size(Output& o) {
    if (!m_output_manager || o.xdg_output) return;
    o.xdg_output = zxdg_output_manager_v1_get_xdg_output(m_output_manager, o.output);
    zxdg_output_v1_add_listener(o.xdg_output, &xdg_output_listener, &o);
}

void WaylandBackend::global_remove(std::uint32_t name) {
    auto it = std::find_if(m_outputs.begin(), m_outputs.end(),
                           [&](const auto& o) { return o->name == name; });
    if (it == m_outputs.end()) return;
    Output* gone = it->get();
    for (auto& [id, s] : m_surfaces) {
        // A compositor may leave a window where it was, on no output or
        // half off the ones that remain; a window mapped afresh is placed
        // wholly on one.
        if (s.toplevel && std::find(s.outputs.begin(), s.outputs.end(), gone) != s.outputs.end())
            s.homeless = true;
        std::erase(s.outputs, gone);
    }
    if (gone->xdg_output) zxdg_output_v1_destroy(gone->xdg_output);
    wl_output_destroy(gone->output);
    m_outputs.erase(it);
    output_changed();
}

void WaylandBackend::rehome() {
    if (m_outputs.empty() || m_lost) return;  // until one is plugged in
    // What fits on whichever output the compositor chooses.
    Size fit{max_extent, max_extent};
    for (const auto& o : m_outputs) {
        const Size size = surface_units(*o);
        if (size.width <= 0 || size.height <= 0) return;  // not described yet: at its done
        fit = {std::min(fit.width, size.width), std::min(fit.height, size.height)};
    }
    // Frames before their boxes, which name them as parents.
    for (SurfaceRole role : {SurfaceRole::Frame, SurfaceRole::Dialog}) {
        for (auto& [id, s] : m_surfaces) {
            if (s.role != role || !s.homeless) continue;
            s.homeless = false;
            if (!s.toplevel) continue;
            // The compositor's caption and borders, where it draws them, are
            // not ours to measure: room for the usual ones.
            const int room = m_server_decorations ? 64 : 0;
            if (role == SurfaceRole::Frame &&
                (s.rect.width() > fit.width - room || s.rect.height() > fit.height - room)) {
                // Too big for it: the size a frame starts at there.
                s.rect = Rect::from_size(
                    {s.rect.left, s.rect.top},
                    {clamp_extent(fit.width * 3 / 4), clamp_extent(fit.height * 3 / 4)});
                push_simple(EventKind::Configure, s.id, s.rect);
            }
            // A popup's parent must outlive it: open menus close, as at a
            // press outside them.
            for (auto& [other_id, other] : m_surfaces)
                if (other.owner == id && other.popup) popup_done(other);
            unmap(s);
            map_toplevel(s);
            for (auto& [other_id, other] : m_surfaces)
                if (other.owner == id && other.toplevel && other.role == SurfaceRole::Dialog)
                    xdg_toplevel_set_parent(other.toplevel, s.toplevel);
        }
    }
}

bool WaylandBackend::open_font(std::string& error) {
    return m_font.open(text::ui_font_points, text::base_dpi * m_scale, error);
}

void WaylandBackend::compute_metrics() {
    // Laid out in surface units; the font is at the output's pixels, so its
    // sizes come back to units rounded up.
    const int h = static_cast<int>(std::ceil(m_font.height() / m_scale - 0.01));
    const int pad = std::max(2, h / 4);
    Metrics& m = m_metrics;
    m.unit = Metrics::Unit::Pixel;
    m.draws_frame = !m_server_decorations;
    m.desktop_sizes = true;
    m.caption_height = m.draws_frame ? h + 2 * pad + 2 : 0;
    m.frame_border = m.draws_frame ? 4 : 0;
    m.client_edge = 2;
    m.text_height = h;
    m.menu_bar_height = h + 2 * pad;
    m.menu_item_height = h + 2 * pad + 2;
    m.menu_padding_x = std::max(6, h * 2 / 3);
    m.menu_frame = 2;
    m.dialog_padding = (h * 5 + 3) / 6;
    m.button_width = h * 11 / 2;
    m.button_height = h * 3 / 2 + 2;
    m.double_click_ms = 500;
    m.double_click_distance = 4;
    // The output the frame is on, in surface units.
    const Output* on = nullptr;
    for (const auto& [id, s] : m_surfaces)
        if (s.role == SurfaceRole::Frame && !s.outputs.empty()) {
            on = s.outputs.front();
            break;
        }
    if (!on && !m_outputs.empty()) on = m_outputs.front().get();
    m.screen = {1920, 1080};
    if (on) {
        const Size size = surface_units(*on);
        if (size.width > 0 && size.height > 0) m.screen = size;
    }
}

Size WaylandBackend::surface_units(const Output& o) {
    if (o.logical.width > 0 && o.logical.height > 0) return o.logical;
    return {o.mode.width / o.scale, o.mode.height / o.scale};
}

void WaylandBackend::output_changed() {
    const Size was = m_metrics.screen;
    compute_metrics();
    if (m_metrics.screen != was && !m_surfaces.empty()) push_simple(EventKind::ScreenChanged, 0);
    follow_output_scale();
    rehome();
}

void WaylandBackend::follow_output_scale() {
    // Until start-up is done the scale is taken once, from every output;
    // where the compositor says the scale it prefers, that is followed alone.
    if (!m_painter || fractional_in_use()) return;
    int scale = 0;
    for (const auto& [id, s] : m_surfaces)
        if (s.role == SurfaceRole::Frame)
            for (const Output* o : s.outputs) scale = std::max(scale, o->scale);
    // A frame on no output yet (or any more) is drawn for the sharpest one.
    if (scale == 0)
        for (const auto& o : m_outputs) scale = std::max(scale, o->scale);
    if (scale > 0) set_scale(scale);
}

std::vector<Monitor> WaylandBackend::monitors() const {
    Rect screen = Rect::from_size({0, 0}, m_metrics.screen);
    return {Monitor{screen, screen, true}};
}

Size WaylandBackend::measure_text(std::string_view text) const {
    auto& font = const_cast<text::Font&>(m_font);  // measuring fills the glyph cache
    const int px = font.measure(text);
    return {static_cast<int>(std::ceil(px / m_scale - 0.01)), m_metrics.text_height};
}

void WaylandBackend::set_scale(double scale) {
    scale = std::clamp(scale, 1.0, 8.0);
    if (std::abs(scale - m_scale) < 0.001) return;
    m_scale = scale;
    std::string error;
    open_font(error);
    m_warm = false;
    compute_metrics();
    for (auto& [id, s] : m_surfaces) s.painted = false;
    // The pointer's shape too, where it is over one of ours.
    if (m_pointer_focus && m_pointer_enter_serial) m_cursor_serial = m_pointer_enter_serial;
    // Everything is laid out and painted again at the new size of text.
    push_simple(EventKind::ScreenChanged, 0);
}

std::unique_ptr<display::Backend> open_wayland_backend(std::string& error) {
    if (!load_libraries(error)) return nullptr;
    return WaylandBackend::open(error);
}

}  // namespace display::wayland
