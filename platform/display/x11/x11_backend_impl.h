#pragma once

#include <algorithm>
#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/backend.h"
#include "display/kit/display_loss.h"
#include "display/kit/latin_layout.h"
#include "display/kit/signal_relay.h"
#include "x11_atoms.h"
#include "x11_calls.h"
#include "x11_colours.h"
#include "x11_font.h"
#include "x11_monitors.h"
#include "x11_opening.h"
#include "x11_painter.h"
#include "x11_settings.h"
#include "x11_xlib.h"

namespace display::x11 {

// What the back end keeps of one surface: its window, and the back buffer it
// is painted into when its role keeps one.
struct Surface {
    SurfaceId id = 0;
    SurfaceRole role = SurfaceRole::Frame;
    Window window = None;
    Window parent = None;  // the root until a window manager reparents the window
    Window owner_window = None;
    Pixmap back = None;       // made at the first paint, for the roles that keep one
    XftDraw* draw = nullptr;  // on the back buffer, or else on the window
    Size size;                // of the window
    Size back_size;           // of the back buffer: the window's, within the screen's
    Rect rect;                // screen coordinates, as last told to the window system
    ShowState state = ShowState::Hidden;
    bool managed = false;           // mapped and not withdrawn since
    bool viewable = false;          // between MapNotify and UnmapNotify
    bool painted = false;           // the back buffer holds what the window should show
    bool exposed = false;           // the server has shown the window once
    bool has_wm_state = false;      // a window manager has put WM_STATE on it
    bool state_unread = false;      // the window manager changed it since it was last read
    bool position_unread = false;   // moved within a frame, where on the screen not yet asked
    bool default_position = false;  // placed by the window manager
    Rect damage;                    // gathered over one series of Expose events
};

inline bool is_menu(SurfaceRole role) {
    return role == SurfaceRole::DropDownMenu || role == SurfaceRole::PopupMenu;
}

// Menus and boxes are painted into a back buffer: a highlight moves without
// flicker, and what a closing menu uncovers on them is restored at once. A
// frame is painted straight onto its window, as the window system repaints
// what is exposed anyway; a buffer the size of a frame would have the server
// clear megabytes of fresh memory before the window first shows.
inline bool keeps_back_buffer(SurfaceRole role) {
    return role != SurfaceRole::Frame;
}

// Xlib with a window manager's conventions. Opening and closing live in
// x11_backend.cpp, surfaces and their show states in x11_surfaces.cpp,
// painting in x11_painting.cpp, the translation of X events in x11_events.cpp.
class X11Backend final : public Backend {
  public:
    static std::unique_ptr<X11Backend> open(std::string& error);
    ~X11Backend() override;

    std::string_view name() const override { return "x11"; }
    std::string accessibility_bus_address() override;
    std::optional<bool> desktop_prefers_dark() const override {
        return dark_from_xsettings(m_xsettings);
    }
    const Metrics& metrics() const override { return m_metrics; }
    Size measure_text(std::string_view text) const override;
    std::vector<Monitor> monitors() const override { return m_monitors; }
    SurfaceId create_surface(const SurfaceParams& params) override;
    void destroy_surface(SurfaceId surface) override;
    void set_title(SurfaceId surface, std::string_view title) override;
    void set_geometry(SurfaceId surface, const Rect& rect) override;
    Rect surface_rect(SurfaceId surface) const override;
    void set_show_state(SurfaceId surface, ShowState state, bool activate) override;
    void raise(SurfaceId surface) override;
    void set_focus(SurfaceId surface) override;
    void set_cursor_hint(SurfaceId, std::optional<Point>) override {
    }  // X draws no text cursor for us
    bool grab_input(SurfaceId surface) override;
    void release_input() override;
    Painter* begin_paint(SurfaceId surface, const Rect& clip) override;
    void end_paint(SurfaceId surface) override;
    void flush() override;
    void wait_items(std::vector<WaitItem>& items) override;
    void dispatch(std::span<const WaitItem> items) override;
    bool next_event(Event& event) override;
    void before_wait() override;
    void leave_for_exit() override;

    bool sync() {
        if (m_lost) return false;
        XSync(m_display, False);
        wake_if_queued();
        return !m_lost;
    }

    // The connection whose queue the event fuzzer fills, as the server would.
    Display* display() const { return m_display; }

    Window window_of(SurfaceId id) const {
        auto it = m_surfaces.find(id);
        return it == m_surfaces.end() ? None : it->second.window;
    }

  private:
    X11Backend(Display* display, std::string name);
    bool init(std::string& error);
    void starting(StartupStage stage);  // tells the opener which wait is next
    void compute_metrics();
    static void on_lost(Display*, void* self);

    Surface* find(SurfaceId id);
    Surface* find_window(Window window);
    bool usable(const Surface* s) const { return s && s->window != None && !m_lost; }

    // A new window of ours; listening to events, or to none when 0.
    Window new_window(SurfaceRole role, int x, int y, Size size, long events);
    // A menu's window, made at idle with what never changes, so that the
    // press that opens a menu does not wait for it. Never mapped until taken.
    struct SpareMenu {
        Window window = None;
        Atom type = None;     // its _NET_WM_WINDOW_TYPE
        Window owner = None;  // its WM_TRANSIENT_FOR
    };
    void make_spare_menu();
    SpareMenu take_spare_menu();  // none when none is made
    Window place_spare_menu(Window w, int x, int y, Size size);
    Atom menu_type(SurfaceRole role) const;
    // What every window of ours says of its program.
    void set_owner_properties(Window w);
    // Of a new window, or of a spare menu's, told what it was already.
    void set_properties(Surface& s, const SurfaceParams& params, const SpareMenu* spare);
    void set_cardinals(Window w, Atom property, const long* values, int count);
    void set_atoms(Window w, Atom property, const Atom* values, int count);
    void set_size_hints(Surface& s);
    void set_wm_hints(Surface& s, int initial_state);
    void set_net_wm_state(Surface& s, bool maximized);
    void send_net_wm_state(Surface& s, bool add);
    // Tells the launcher the launch is over, once.
    void end_launch();
    void map(Surface& s, bool activate);
    void activate(Surface& s);
    void focus_now_or_later(Surface& s);
    void focus(Surface& s);  // s must be viewable
    bool viewable_now(const Surface& s);
    bool make_drawable(Surface& s);  // what a paint of s draws on
    void resize_back_buffer(Surface& s, Size size);
    // A window may be made any size from outside; its buffer stays within the screen.
    Size buffer_size(Size window) const {
        return {std::min(window.width, m_metrics.screen.width),
                std::min(window.height, m_metrics.screen.height)};
    }
    void read_show_state(Surface& s);  // as the window manager has made it
    // The show states the window manager changed, read once the events in
    // hand are dealt with: a map brings its notices with the first Expose,
    // and the paint need not wait for the answers.
    void read_changed_show_states();
    // Until the first window shows, what it does not need waits: a window
    // that is to show has yet to be exposed.
    bool first_paint_pending() const;
    // The positions put off until the first paint, one Configure at a time.
    bool report_unread_position(Event& out);

    void read_monitors();
    void take_monitors(const MonitorQuestions::Answers& answers);
    // RandR's events, asked for once the first window shows (or none is
    // about to): the monitors are read again then, a round trip the first
    // paint need not wait for, as a change before then came with no event.
    void watch_randr();
    // The screen is now this size: monitors and work area read again, and
    // the window system told when anything changed.
    bool screen_changed(Size screen, Event& out);
    bool translate_root(XEvent& xe, Event& out);
    bool translate(XEvent& xe, Event& out);
    // One for each type of event to a window of ours, true when out is to be
    // reported; translate picks them from a table indexed by the type.
    bool on_key(XEvent& xe, Surface& s, Event& out);
    bool on_button(XEvent& xe, Surface& s, Event& out);
    bool on_motion(XEvent& xe, Surface& s, Event& out);  // takes the run of motions queued
    bool on_expose(XEvent& xe, Surface& s, Event& out);
    bool on_configure(XEvent& xe, Surface& s, Event& out);
    bool on_reparent(XEvent& xe, Surface& s, Event& out);
    bool on_map(XEvent& xe, Surface& s, Event& out);
    bool on_unmap(XEvent& xe, Surface& s, Event& out);
    bool on_destroy(XEvent& xe, Surface& s, Event& out);
    bool on_focus(XEvent& xe, Surface& s, Event& out);
    bool on_property(XEvent& xe, Surface& s, Event& out);
    bool on_client_message(XEvent& xe, Surface& s, Event& out);
    // The server's keymap, its groups as layouts, as Xlib has it now.
    kit::KeymapLayouts keymap_layouts() const;
    bool configure(Surface& s, const XConfigureEvent* xc, Event& out);
    bool report_lost(Event& out);
    void answer_ping(const XClientMessageEvent& message);

    void wake();
    void clear_wake();
    void wake_if_queued();

    // The desktop's font settings, in x11_desktop.cpp.
    // The manager's selection is asked for with the screen's questions:
    // begin asks, end listens to the owner and reads its settings.
    void watch_desktop_settings();
    xcb_get_selection_owner_cookie_t begin_find_xsettings_manager();
    void end_find_xsettings_manager(xcb_get_selection_owner_cookie_t owner);
    void find_xsettings_manager();
    void read_xsettings();
    FontSettings desktop_font_settings() const;
    bool apply_font_settings(const FontSettings& settings, std::string& error);
    bool desktop_settings_event(const XEvent& xe, Event& out);  // true when out is to be reported

    Display* m_display;
    xcb_connection_t* m_xcb = nullptr;  // Xlib's own, for questions asked together
    StartupStages* m_stages = nullptr;  // while opening
    std::string m_display_name;
    int m_screen = 0;
    Window m_root = None;
    Visual* m_visual = nullptr;
    Colormap m_colormap = None;
    int m_depth = 0;
    int m_bad_picture = -1;  // the error code of RenderBadPicture
    GC m_gc = nullptr;
    Atoms m_atoms;
    double m_dpi = 96.0;
    int m_band = 1;  // one band of a 3D edge
    Font m_font;
    std::unique_ptr<Colours> m_colours;
    std::unique_ptr<XftPainter> m_painter;
    Metrics m_metrics;
    std::vector<Monitor> m_monitors;     // as of the last change the server or the WM told of
    int m_randr_event = -1;              // RandR's first event code, -1 without RandR 1.5
    bool m_randr_watched = false;        // RandR's events converted and asked for
    bool m_monitors_unreported = false;  // changed when RandR began to be watched

    std::map<SurfaceId, Surface> m_surfaces;
    std::unordered_map<Window, SurfaceId> m_windows;
    SurfaceId m_next_id = 1;
    SpareMenu m_spare;  // made at idle once a window shows, taken by the next menu
    Atom m_last_menu_type = None;
    Window m_last_menu_owner = None;
    SurfaceId m_painting = 0;
    Rect m_paint_clip;
    SurfaceId m_grab = 0;
    SurfaceId m_pending_focus = 0;
    std::bitset<256> m_keys_down;
    bool m_detectable_repeat = false;
    bool m_repeat_asked = false;      // detectable auto-repeat, asked once a window shows
    bool m_shown_once = false;        // some window has been exposed
    bool m_states_unread = false;     // some surface's state_unread is set
    bool m_positions_unread = false;  // some surface's position_unread is set
    bool m_positions_due = false;     // and the first paint is out

    std::string m_instance;
    std::string m_class;
    std::string m_host;
    // The launcher's startup id until the frame's first paint reports us up.
    std::string m_startup_id;

    Atom m_xsettings_selection = None;
    Atom m_xsettings_property = None;
    Atom m_manager = None;
    Window m_xsettings_owner = None;
    XSettings m_xsettings;
    std::optional<bool> m_reported_dark;  // the theme's darkness as the window system last heard it
    std::string m_resources;              // RESOURCE_MANAGER as last read
    FontSettings m_font_settings;         // as the font was last opened with

    // Xlib has events queued that the connection no longer shows.
    bool m_woken = false;
    kit::SignalRelay m_signals;
    bool m_session_end = false;  // asked by a signal, not yet reported
    kit::DisplayLoss m_lost;
    bool m_left_for_exit = false;  // the connection goes with the process
};

}  // namespace display::x11
