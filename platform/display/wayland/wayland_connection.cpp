#include "display/wayland/wayland_backend.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "display/colours.h"
#include "display/kit/clock.h"
#include "display/kit/popup_placement.h"
#include "display/kit/rounding.h"
#include "display/launch_tokens.h"
#include "positioner.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

namespace {

// Sizes a compositor may ask for; past these it is not a window any more,
// and a buffer would take a quarter of a gigabyte.
constexpr int max_extent = 8192;

// A compositor answers a round trip in milliseconds, and configures a new
// toplevel within a frame or two; even a loaded desktop at login is well
// inside a few seconds. Past this it is not slow but gone, and the user
// deserves a line rather than a silent wait.
constexpr int startup_bound_ms = 5000;

std::string seconds(int ms) {
    return std::to_string(ms / 1000) + " s";
}

// What the library last said of a fault (a protocol error, a malformed
// message). It goes into our one line instead of standard error of its own.
std::string g_library_said;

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

// The library's words, where it said any, after ours.
std::string with_library_said(std::string ours) {
    if (!g_library_said.empty()) ours += ": " + g_library_said;
    g_library_said.clear();
    return ours;
}

std::int64_t now_ms() {
    return static_cast<std::int64_t>(kit::now_us() / 1000);
}

// A protocol object destroyed, where there is one, and forgotten.
template <class T>
void drop(T*& object, void (*destroy)(T*)) {
    if (object) destroy(object);
    object = nullptr;
}

int clamp_extent(int v) {
    return std::clamp(v, 1, max_extent);
}

// The application's id, as GTK gives its application id: the compositor
// finds the launcher's entry, its icon and name, by it.
std::string app_id() {
    return QUORLIN_APP_ID;
}

// --- buffers ---------------------------------------------------------------

struct ShmBuffer final : Buffer {
    ShmBuffer(Size size, pixman_image_t* image) : Buffer(size, image) {}
    ~ShmBuffer() override {
        if (image) pixman_image_unref(image);
        image = nullptr;
        if (buffer) wl_buffer_destroy(buffer);
        if (data) munmap(data, bytes);
    }
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t bytes = 0;
    Surface* owner = nullptr;
};

const wl_buffer_listener buffer_listener = {
    .release =
        [](void* data, wl_buffer*) {
            auto* b = static_cast<ShmBuffer*>(data);
            b->owner->backend->buffer_released(*b->owner, b);
        },
};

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

const wl_surface_listener surface_listener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
            auto* s = static_cast<Surface*>(data);
            s->backend->surface_enter(*s, output, true);
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
            auto* s = static_cast<Surface*>(data);
            s->backend->surface_enter(*s, output, false);
        },
};

const xdg_surface_listener xdg_surface_listener_ = {
    .configure =
        [](void* data, xdg_surface*, std::uint32_t serial) {
            auto* s = static_cast<Surface*>(data);
            s->backend->surface_configure(*s, serial);
        },
};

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

const wl_callback_listener frame_listener = {
    .done =
        [](void* data, wl_callback*, std::uint32_t) {
            auto* s = static_cast<Surface*>(data);
            s->backend->frame_done(*s);
        },
};

const xdg_activation_token_v1_listener activation_token_listener = {
    .done =
        [](void* data, xdg_activation_token_v1*, const char* token) {
            auto* s = static_cast<Surface*>(data);
            s->backend->activation_done(*s, token);
        },
};

const gtk_shell1_listener gtk_shell_listener = {
    .capabilities = [](void*, gtk_shell1*, std::uint32_t) {},
};

const gtk_surface1_listener gtk_surface_listener = {
    .configure = [](void*, gtk_surface1*, wl_array*) {},
};

const wp_fractional_scale_v1_listener fractional_listener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
            auto* s = static_cast<Surface*>(data);
            s->backend->preferred_scale(*s, scale);
        },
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

// --- surfaces --------------------------------------------------------------

Surface* WaylandBackend::find(SurfaceId id) {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

const Surface* WaylandBackend::find(SurfaceId id) const {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

Surface* WaylandBackend::find_wl(wl_surface* surface) {
    if (!surface) return nullptr;
    for (auto& [id, s] : m_surfaces)
        if (s.surface == surface) return &s;
    return nullptr;
}

SurfaceId WaylandBackend::create_surface(const SurfaceParams& params) {
    if (m_lost) return 0;
    if (is_menu(params.role) && !find(params.owner)) return 0;
    const SurfaceId id = m_next_id++;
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
    s.input_serial = params.input_serial;
    s.surface = wl_compositor_create_surface(m_compositor);
    wl_surface_add_listener(s.surface, &surface_listener, &s);
    s.pool = std::make_unique<BufferPool>([this, &s](Size size) { return make_buffer(s, size); });
    if (m_viewporter && m_fractional_manager) {
        s.viewport = wp_viewporter_get_viewport(m_viewporter, s.surface);
        s.fractional =
            wp_fractional_scale_manager_v1_get_fractional_scale(m_fractional_manager, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &fractional_listener, &s);
    }
    return id;
}

void WaylandBackend::unmap(Surface& s) {
    drop(s.frame, wl_callback_destroy);
    drop(s.activation, xdg_activation_token_v1_destroy);
    drop(s.dialog, xdg_dialog_v1_destroy);
    s.answer_due = false;
    s.activated = false;
    drop(s.decoration, zxdg_toplevel_decoration_v1_destroy);
    drop(s.toplevel, xdg_toplevel_destroy);
    drop(s.popup, xdg_popup_destroy);
    drop(s.xdg, xdg_surface_destroy);
    s.configured = false;
    if (s.surface && !m_lost) {
        // A surface without a role shows nothing once its buffer is gone.
        wl_surface_attach(s.surface, nullptr, 0, 0);
        wl_surface_commit(s.surface);
    }
    s.painted = false;
}

void WaylandBackend::destroy_surface(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    if (m_painting == id) {
        m_painter->end();
        m_painting = 0;
    }
    // Popups first: a parent must outlive its popups.
    for (auto& [other_id, other] : m_surfaces)
        if (other.owner == id && other.popup) unmap(other);
    unmap(*s);
    s->drawing = nullptr;
    s->pool.reset();
    // GNOME's surface goes with the wl_surface: mutter takes one a surface.
    if (s->gtk) gtk_surface1_destroy(s->gtk);
    if (s->fractional) wp_fractional_scale_v1_destroy(s->fractional);
    if (s->viewport) wp_viewport_destroy(s->viewport);
    if (s->surface) wl_surface_destroy(s->surface);
    if (m_key_focus == id) m_key_focus = 0;
    if (m_pointer_focus == id) m_pointer_focus = 0;
    // Events already queued for it name a surface that is gone.
    std::erase_if(m_events, [&](const Event& e) { return e.surface == id; });
    m_surfaces.erase(id);
}

Rect WaylandBackend::surface_rect(SurfaceId id) const {
    const Surface* s = find(id);
    return s ? s->rect : Rect{};
}

void WaylandBackend::set_title(SurfaceId id, std::string_view title) {
    Surface* s = find(id);
    if (!s) return;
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
    if (s->state != ShowState::Maximized) s->floating_size = {s->rect.width(), s->rect.height()};
    if (s->toplevel && s->role == SurfaceRole::Dialog && !m_lost) {
        xdg_toplevel_set_min_size(s->toplevel, s->rect.width(), s->rect.height());
        xdg_toplevel_set_max_size(s->toplevel, s->rect.width(), s->rect.height());
    }
}

void WaylandBackend::map_toplevel(Surface& s) {
    s.xdg = xdg_wm_base_get_xdg_surface(m_wm_base, s.surface);
    xdg_surface_add_listener(s.xdg, &xdg_surface_listener_, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdg);
    xdg_toplevel_add_listener(s.toplevel, &toplevel_listener, &s);
    xdg_toplevel_set_app_id(s.toplevel, m_app_id.c_str());
    xdg_toplevel_set_title(s.toplevel, s.title.c_str());
    if (s.role == SurfaceRole::Dialog) {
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
        zxdg_toplevel_decoration_v1_set_mode(s.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (s.state == ShowState::Maximized) xdg_toplevel_set_maximized(s.toplevel);
    s.pending_size = {};
    s.activated = false;
    s.maximized_given = false;
    if (s.floating_size.width <= 0) s.floating_size = {s.rect.width(), s.rect.height()};
    // The first commit carries no buffer; the compositor answers with a configure.
    wl_surface_commit(s.surface);
    if (!m_shown_once && !m_first_configure_armed) {
        // Until a first window is configured we are still starting.
        itimerspec t{};
        t.it_value.tv_sec = startup_bound_ms / 1000;
        t.it_value.tv_nsec = (startup_bound_ms % 1000) * 1'000'000L;
        timerfd_settime(m_first_configure_timer, 0, &t, nullptr);
        m_first_configure_armed = true;
    }
}

bool WaylandBackend::map_popup(Surface& s) {
    Surface* owner = find(s.owner);
    if (!owner || !owner->xdg) return false;
    PopupPlacement placement =
        s.placement ? *s.placement
                    : placement_from_rect(s.rect, {owner->rect.left, owner->rect.top});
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
    xdg_positioner_destroy(p);
    xdg_popup_add_listener(s.popup, &popup_listener, &s);
    // The grab needs the serial of the input that opened the menu, and must
    // come before the first commit.
    const std::uint32_t serial = s.input_serial ? s.input_serial : m_last_serial;
    if (m_seat && serial) xdg_popup_grab(s.popup, m_seat, serial);
    wl_surface_commit(s.surface);
    return true;
}

void WaylandBackend::set_show_state(SurfaceId id, ShowState state, bool) {
    Surface* s = find(id);
    if (!usable(s)) return;
    const ShowState was = s->state;
    s->state = state;
    const bool shown = state != ShowState::Hidden;
    if (is_menu(s->role)) {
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
        if (state == ShowState::Minimized) xdg_toplevel_set_minimized(s->toplevel);
        return;
    }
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
    if (std::find(std::begin(valid), std::end(valid), edges) == std::end(valid)) return false;
    xdg_toplevel_resize(s->toplevel, m_seat, serial, edges);
    return true;
}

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

// --- painting --------------------------------------------------------------

Size WaylandBackend::pixel_size(const Surface& s) const {
    return {static_cast<int>(display::kit::round_to_long(s.rect.width() * m_scale)),
            static_cast<int>(display::kit::round_to_long(s.rect.height() * m_scale))};
}

std::unique_ptr<Buffer> WaylandBackend::make_buffer(Surface& s, Size size) {
    if (size.width <= 0 || size.height <= 0 || size.width > max_extent || size.height > max_extent)
        return nullptr;
    const int stride = size.width * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
    int fd = memfd_create("quorlin-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, static_cast<std::int32_t>(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, size.width, size.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height,
                                                     static_cast<std::uint32_t*>(data), stride);
    auto b = std::make_unique<ShmBuffer>(size, image);
    b->buffer = buffer;
    b->data = data;
    b->bytes = bytes;
    b->owner = &s;
    wl_buffer_add_listener(buffer, &buffer_listener, b.get());
    if (!image) return nullptr;
    return b;
}

void WaylandBackend::buffer_released(Surface& s, Buffer* b) {
    if (s.pool) s.pool->released(b);
}

Painter* WaylandBackend::begin_paint(SurfaceId id, const Rect& clip) {
    Surface* s = find(id);
    if (!usable(s)) return nullptr;
    if (m_painting) end_paint(m_painting);
    const Size size = pixel_size(*s);
    if (s->drawing && (s->drawing_size != size || s->drawing_scale != m_scale))
        s->drawing = nullptr;
    if (!s->drawing) {
        Buffer* b = s->pool->acquire(size);
        if (!b) return nullptr;
        const Buffer* front = s->pool->front();
        if (!front || front->size != size) {
            // Nothing to carry over at this size: start from the face colour.
            pixman_color_t face{0xF0F0, 0xF0F0, 0xF0F0, 0xFFFF};
            pixman_box32_t all{0, 0, size.width, size.height};
            pixman_image_fill_boxes(PIXMAN_OP_SRC, b->image, &face, 1, &all);
            pixman_region32_clear(&b->stale);
            s->damage = {0, 0, size.width, size.height};
        }
        bring_up_to_date(*b, front);
        s->drawing = b;
        s->drawing_size = size;
        s->drawing_scale = m_scale;
    }
    m_painting = id;
    m_painter->begin(s->drawing->image, clip, m_scale);
    return m_painter.get();
}

void WaylandBackend::end_paint(SurfaceId id) {
    if (m_painting != id) return;
    Rect touched = m_painter->pixel_clip();
    m_painter->end();
    m_painting = 0;
    Surface* s = find(id);
    if (!s || !s->drawing) return;
    s->damage = s->damage.unite(touched);
    s->painted = true;
}

void WaylandBackend::commit(Surface& s) {
    if (!s.drawing || !s.configured || !s.xdg || m_lost) return;
    // Not before the compositor has shown the last one, unless a configure
    // waits for its answer; the painting goes on gathering damage.
    if (s.frame && !s.answer_due) return;
    s.answer_due = false;
    auto* b = static_cast<ShmBuffer*>(s.drawing);
    wl_surface_attach(s.surface, b->buffer, 0, 0);
    const Rect d = s.damage.empty() ? Rect{0, 0, b->size.width, b->size.height} : s.damage;
    wl_surface_damage_buffer(s.surface, d.left, d.top, d.width(), d.height());
    if (s.viewport) {
        wl_surface_set_buffer_scale(s.surface, 1);
        wp_viewport_set_destination(s.viewport, s.rect.width(), s.rect.height());
    } else {
        wl_surface_set_buffer_scale(
            s.surface, std::max(1, static_cast<int>(display::kit::round_to_long(m_scale))));
    }
    if (!s.frame) {
        s.frame = wl_surface_frame(s.surface);
        wl_callback_add_listener(s.frame, &frame_listener, &s);
    }
    wl_surface_commit(s.surface);
    // Mapped now: the launcher's token lets the compositor raise and focus
    // the frame even though the launcher, not we, had the user's input.
    if (s.role == SurfaceRole::Frame && !m_activation_token.empty()) {
        if (m_activation)
            xdg_activation_v1_activate(m_activation, m_activation_token.c_str(), s.surface);
        m_activation_token.clear();
    }
    pixman_region32_t region;
    pixman_region32_init_rect(&region, d.left, d.top, static_cast<unsigned>(d.width()),
                              static_cast<unsigned>(d.height()));
    s.pool->submitted(b, &region);
    pixman_region32_fini(&region);
    s.drawing = nullptr;
    s.damage = {};
}

void WaylandBackend::flush() {
    if (m_lost) return;
    if (m_painting) end_paint(m_painting);
    for (auto& [id, s] : m_surfaces)
        if (s.drawing && s.configured) commit(s);
    check_connection(wl_display_flush(m_display));
}

void WaylandBackend::frame_done(Surface& s) {
    if (s.frame) wl_callback_destroy(s.frame);
    s.frame = nullptr;
    m_frame_shown = true;
    // What was painted while the compositor was busy goes now.
    if (s.drawing) commit(s);
}

// --- raise, focus and modality --------------------------------------------

void WaylandBackend::request_activation(SurfaceId id) {
    Surface* s = find(id);
    if (!usable(s) || !s->toplevel || !m_activation) return;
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

void WaylandBackend::activation_done(Surface& s, const char* token) {
    if (s.activation) xdg_activation_token_v1_destroy(s.activation);
    s.activation = nullptr;
    if (s.surface && token && !m_lost) xdg_activation_v1_activate(m_activation, token, s.surface);
}

void WaylandBackend::mark_modal(Surface& s) {
    // A box is modal to its frame. Without the mark mutter places a child
    // toplevel by its own rules, below the frame's corner; with it, over the
    // frame. xdg-dialog where offered; mutter 43 knows only GNOME's protocol.
    if (m_wm_dialog && !s.dialog) {
        s.dialog = xdg_wm_dialog_v1_get_xdg_dialog(m_wm_dialog, s.toplevel);
        xdg_dialog_v1_set_modal(s.dialog);
    } else if (m_gtk_shell && !m_wm_dialog) {
        if (!s.gtk) {
            s.gtk = gtk_shell1_get_gtk_surface(m_gtk_shell, s.surface);
            gtk_surface1_add_listener(s.gtk, &gtk_surface_listener, &s);
        }
        gtk_surface1_set_modal(s.gtk);
    }
}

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

std::unique_ptr<display::Backend> open_wayland_backend(std::string& error) {
    if (!load_libraries(error)) return nullptr;
    return WaylandBackend::open(error);
}

}  // namespace display::wayland
