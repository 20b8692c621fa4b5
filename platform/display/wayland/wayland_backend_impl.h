#pragma once

// clang-format off
// Before any protocol header: their requests call wayland-client through it.
#include "wayland_calls.h"
// clang-format on

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buffer_pool.h"
#include "cursor-shape-v1-client-protocol.h"
#include "display/backend.h"
#include "display/kit/display_loss.h"
#include "display/kit/signal_relay.h"
#include "display/text/font.h"
#include "fractional-scale-v1-client-protocol.h"
#include "gtk-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland_painter.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-dialog-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace display::wayland {

class WaylandBackend;

struct Output {
    WaylandBackend* backend = nullptr;
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    int scale = 1;
    Size mode;  // pixels
    // Its size in surface units, where the compositor says (xdg-output): at a
    // fractional scale the mode over the whole-number scale is not that.
    zxdg_output_v1* xdg_output = nullptr;
    Size logical;
};

// What the back end keeps of one surface. rect is where the window system
// thinks it is: Wayland has no global coordinates, so a toplevel sits where
// it was last put, and a popup at its parent's corner plus the offset the
// compositor configured.
struct Surface {
    WaylandBackend* backend = nullptr;
    SurfaceId id = 0;
    SurfaceRole role = SurfaceRole::Frame;
    SurfaceId owner = 0;
    Rect rect;
    std::string title;
    ShowState state = ShowState::Hidden;
    std::optional<PopupPlacement> placement;
    std::uint32_t input_serial = 0;

    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    xdg_popup* popup = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;

    xdg_dialog_v1* dialog = nullptr;  // a box marked modal, where the compositor offers it
    gtk_surface1* gtk = nullptr;      // the same through GNOME's own protocol

    bool configured = false;  // the first configure of this role object was acked
    Size pending_size;        // from the latest toplevel configure
    bool pending_maximized = false;
    bool pending_activated = false;
    bool activated = false;        // as the last configure said
    bool maximized_given = false;  // the same
    Size floating_size;            // the size it had last when neither maximised nor full-screen

    // The compositor's pace: from a commit's frame request to its done
    // nothing more is committed; what is painted meanwhile waits, its damage
    // gathered. A configure's answer goes at once, as the protocol wants.
    wl_callback* frame = nullptr;
    bool answer_due = false;  // a configure was acked and its commit not yet made
    // A raise or focus asked of the compositor, waiting for its token.
    xdg_activation_token_v1* activation = nullptr;

    std::unique_ptr<BufferPool> pool;
    Buffer* drawing = nullptr;  // painted on since the last commit
    Size drawing_size;          // pixels
    double drawing_scale = 1.0;
    Rect damage;  // pixels
    bool painted = false;
    std::vector<Output*> outputs;
    bool homeless = false;  // its output went away: to be mapped afresh on another
};

inline bool is_menu(SurfaceRole role) {
    return role == SurfaceRole::DropDownMenu || role == SurfaceRole::PopupMenu;
}

// Sizes a compositor may ask for; past these it is not a window any more,
// and a buffer would take a quarter of a gigabyte.
constexpr int max_extent = 8192;

// A compositor answers a round trip in milliseconds, and configures a new
// toplevel within a frame or two; even a loaded desktop at login is well
// inside a few seconds. Past this it is not slow but gone, and the user
// deserves a line rather than a silent wait.
constexpr int startup_bound_ms = 5000;

inline std::string seconds(int ms) {
    return std::to_string(ms / 1000) + " s";
}

inline int clamp_extent(int v) {
    return std::clamp(v, 1, max_extent);
}

// What the library said of a fault, and ours with it (wayland_connection.cpp).
extern std::string g_library_said;
std::string with_library_said(std::string ours);

// wayland-client with xdg-shell: toplevels for frames and boxes, popups for
// menus, shm buffers painted with pixman. The connection and its outputs
// live in wayland_connection.cpp, surfaces in wayland_surfaces.cpp, what the
// compositor configures of them in wayland_configure.cpp, painting in
// wayland_painting.cpp, the wait in wayland_wait.cpp and the seat's input in
// wayland_input.cpp.
class WaylandBackend final : public Backend {
  public:
    static std::unique_ptr<WaylandBackend> open(std::string& error);
    ~WaylandBackend() override;

    std::string_view name() const override { return "wayland"; }
    const Metrics& metrics() const override { return m_metrics; }
    Size measure_text(std::string_view text) const override;
    std::vector<Monitor> monitors() const override;
    SurfaceId create_surface(const SurfaceParams& params) override;
    void destroy_surface(SurfaceId surface) override;
    Rect surface_rect(SurfaceId surface) const override;
    void set_title(SurfaceId surface, std::string_view title) override;
    void set_geometry(SurfaceId surface, const Rect& rect) override;
    void set_show_state(SurfaceId surface, ShowState state, bool activate) override;
    // Only the compositor stacks and gives focus: both are asked of it.
    void raise(SurfaceId surface) override { request_activation(surface); }
    void set_focus(SurfaceId surface) override { request_activation(surface); }
    void set_cursor_hint(SurfaceId, std::optional<Point>) override {}
    bool grab_input(SurfaceId surface) override;
    void release_input() override {}
    bool begin_move(SurfaceId surface, std::uint32_t serial) override;
    bool begin_resize(SurfaceId surface, unsigned edges, std::uint32_t serial) override;
    Painter* begin_paint(SurfaceId surface, const Rect& clip) override;
    void end_paint(SurfaceId surface) override;
    void flush() override;
    void wait_items(std::vector<WaitItem>& items) override;
    void dispatch(std::span<const WaitItem> items) override;
    bool next_event(Event& event) override;
    void before_wait() override;

    // Listener entry points.
    void global(wl_registry* registry, std::uint32_t name, const char* interface,
                std::uint32_t version);
    void global_remove(std::uint32_t name);
    void toplevel_configure(Surface& s, int width, int height, wl_array* states);
    void surface_configure(Surface& s, std::uint32_t serial);
    void popup_configure(Surface& s, int x, int y, int width, int height);
    void popup_done(Surface& s);
    void close_requested(Surface& s);
    void decoration_mode(Surface& s, std::uint32_t mode);
    void surface_enter(Surface& s, wl_output* output, bool entered);
    void preferred_scale(Surface& s, std::uint32_t scale);
    void buffer_released(Surface& s, Buffer* b);
    void frame_done(Surface& s);
    void activation_done(Surface& s, const char* token);
    void output_changed();

    // Input, wayland_input.cpp.
    void seat_capabilities(std::uint32_t caps);
    void keymap(std::uint32_t format, int fd, std::uint32_t size);
    void compile_keymap();
    void keyboard_enter(std::uint32_t serial, wl_surface* surface);
    void keyboard_leave(wl_surface* surface);
    void key(std::uint32_t serial, std::uint32_t time, std::uint32_t key, std::uint32_t state);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
    void repeat_info(std::int32_t rate, std::int32_t delay);
    void pointer_enter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void pointer_leave(wl_surface* surface);
    void pointer_motion(std::uint32_t time, wl_fixed_t x, wl_fixed_t y);
    void pointer_button(std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                        std::uint32_t state);

  private:
    WaylandBackend() = default;
    bool init(std::string& error);
    bool bounded_roundtrip(const char* what, std::string& error,
                           const std::function<void()>& meanwhile = {});
    bool open_font(std::string& error);
    void compute_metrics();
    void set_scale(double scale);
    void follow_output_scale();
    void rehome();
    static Size surface_units(const Output& o);

    Surface* find(SurfaceId id);
    const Surface* find(SurfaceId id) const;
    Surface* find_wl(wl_surface* surface);
    bool usable(const Surface* s) const { return s && s->surface && !m_lost; }
    void map_toplevel(Surface& s);
    bool map_popup(Surface& s);
    void unmap(Surface& s);
    void commit(Surface& s);
    void mark_modal(Surface& s);
    void request_activation(SurfaceId id);
    std::unique_ptr<Buffer> make_buffer(Surface& s, Size size);
    Size pixel_size(const Surface& s) const;
    bool fractional_in_use() const { return m_viewporter && m_fractional_manager; }

    void push(Event e) { m_events.push_back(std::move(e)); }
    void push_simple(EventKind kind, SurfaceId surface, const Rect& rect = {});
    bool pump();  // reads and dispatches what is waiting, never blocks
    void end_read(bool read);
    void check_connection(int result);
    // Without a reason: the connection's own.
    void lose(std::string reason = {});
    void wake();
    void clear_wake();
    void arm_repeat(bool on);
    void read_repeat();
    void set_cursor(std::uint32_t serial);
    bool load_arrow(int size);  // wayland_cursor.cpp
    void set_pending_cursor();
    unsigned current_modifiers() const;
    Event input_event(EventKind kind, SurfaceId surface, Point local);

    wl_display* m_display = nullptr;
    std::string m_display_name;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    xdg_wm_base* m_wm_base = nullptr;
    wl_seat* m_seat = nullptr;
    std::uint32_t m_seat_version = 0;
    zxdg_decoration_manager_v1* m_decoration_manager = nullptr;
    wp_viewporter* m_viewporter = nullptr;
    wp_fractional_scale_manager_v1* m_fractional_manager = nullptr;
    xdg_activation_v1* m_activation = nullptr;
    wp_cursor_shape_manager_v1* m_cursor_shape_manager = nullptr;
    wp_cursor_shape_device_v1* m_cursor_shape = nullptr;
    xdg_wm_dialog_v1* m_wm_dialog = nullptr;
    gtk_shell1* m_gtk_shell = nullptr;
    zxdg_output_manager_v1* m_output_manager = nullptr;
    void watch_logical_size(Output& o);
    std::vector<std::unique_ptr<Output>> m_outputs;

    wl_keyboard* m_keyboard = nullptr;
    wl_pointer* m_pointer = nullptr;
    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_xkb_state = nullptr;
    std::string m_pending_keymap;  // as the compositor sent it, not yet compiled
    SurfaceId m_key_focus = 0;
    SurfaceId m_pointer_focus = 0;
    Point m_pointer_local;
    unsigned m_buttons = 0;  // modifier:: button bits held
    std::uint32_t m_last_serial = 0;
    std::uint32_t m_repeat_key = 0;
    std::uint32_t m_repeat_serial = 0;
    int m_repeat_rate = 25;
    int m_repeat_delay = 600;
    bool m_repeating = false;

    wl_cursor_theme* m_cursor_theme = nullptr;  // where the theme's own file gave no arrow
    wl_buffer* m_cursor_buffer = nullptr;       // the arrow, from the theme's file
    int m_cursor_width = 0, m_cursor_height = 0, m_cursor_hot_x = 0, m_cursor_hot_y = 0;
    wl_surface* m_cursor_surface = nullptr;
    int m_cursor_scale = 0;
    std::uint32_t m_cursor_serial = 0;  // of the pointer's enter, while its shape is to be set
    std::uint32_t m_pointer_enter_serial = 0;  // of the latest enter, to set the shape again

    text::Font m_font;
    std::unique_ptr<PixmanPainter> m_painter;
    Metrics m_metrics;
    double m_scale = 1.0;
    bool m_server_decorations = false;
    bool m_shown_once = false;   // some surface has had its first configure
    bool m_frame_shown = false;  // the compositor has answered a frame request of ours
    bool m_warm = false;         // the printable glyphs are rendered

    std::map<SurfaceId, Surface> m_surfaces;
    SurfaceId m_next_id = 1;
    SurfaceId m_painting = 0;
    std::string m_app_id;
    // The launcher's token until the frame's first map hands it on.
    std::string m_activation_token;

    std::deque<Event> m_events;
    bool m_woken = false;  // events are waiting that the connection no longer shows
    kit::SignalRelay m_signals;
    bool m_session_end = false;  // asked by a signal, not yet reported
    int m_repeat_timer = -1;
    int m_first_configure_timer = -1;  // start-up's last bound: the first window's configure
    bool m_first_configure_armed = false;
    bool m_reading = false;  // a read is prepared on the display
    kit::DisplayLoss m_lost;
};

}  // namespace display::wayland
