#include "display/x11/x11_backend.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/launch_tokens.h"
#include "display/text/fontconfig_calls.h"
#include "x11_backend_impl.h"
#include "x11_errors.h"
#include "x11_text.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig leaks a buffer of its configuration parser once per process;
// it is not ours to free, and every run with the X11 back end would report it.
// Stacks through fontconfig are too short to name the parser, so the whole
// library is excused; our own patterns are handed to Xft or destroyed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// The excuse is not news on every exit; standard error stays one line.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace display::x11 {

namespace {

std::string instance_name() {
    // ICCCM: RESOURCE_NAME overrides the program's name.
    if (const char* r = std::getenv("RESOURCE_NAME"); r && *r) return r;
    const char* p = program_invocation_short_name;
    return p && *p ? p : "quorlin";
}

std::string class_name(const std::string& instance) {
    std::string c = instance;
    c[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
    return c;
}

}  // namespace

// --- opening and closing ---------------------------------------------------

std::unique_ptr<X11Backend> X11Backend::open(std::string& error) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        error = "cannot open an X display: DISPLAY is not set";
        return nullptr;
    }
    // Kept by the opening: if it is left behind, it closes them itself.
    auto opened = std::make_shared<std::unique_ptr<X11Backend>>();
    auto failure = std::make_shared<std::string>();
    const std::string display_name = name;
    auto open = [opened, failure, display_name](StartupStages& stages) {
        std::unique_ptr<X11Backend> backend;
        Display* display = nullptr;
        if (load_window_libraries(*failure)) {
            install_error_handlers();
            display = XOpenDisplay(display_name.c_str());
            if (!display) *failure = "cannot open display '" + display_name + "'";
        }
        if (display) {
            backend.reset(new X11Backend(display, display_name));
            backend->m_stages = &stages;
            if (!backend->init(*failure)) backend.reset();
            if (backend) backend->m_stages = nullptr;
        }
        *opened = std::move(backend);
        if (!stages.hand_over()) opened->reset();
    };
    // fontconfig reads its configuration and caches, most of the start's own
    // work, while the opening loads the rest and waits on the server.
    auto configure_fonts = [] { FcInit(); };
    if (!open_within_bounds(display_name, std::move(open), configure_fonts, error)) return nullptr;
    if (!*opened) error = *failure;
    return std::move(*opened);
}

void X11Backend::starting(StartupStage stage) {
    if (m_stages) m_stages->enter(stage);
}

X11Backend::X11Backend(Display* display, std::string name)
    : m_display(display), m_display_name(std::move(name)) {}

bool X11Backend::init(std::string& error) {
    watch_connection(m_display, &X11Backend::on_lost, this);
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    m_visual = DefaultVisual(m_display, m_screen);
    m_colormap = DefaultColormap(m_display, m_screen);
    m_depth = DefaultDepth(m_display, m_screen);

    if (!m_signals.install()) {
        error = std::string("cannot wait for X events: ") + std::strerror(errno);
        return false;
    }

    starting(StartupStage::Atoms);
    m_xcb = XGetXCBConnection(m_display);
    // Xlib's questions wait for their answers at once, xcb's when asked to:
    // xcb's are asked first, and the Xlib question after them brings their
    // answers in its round trip. RandR's presence and the atoms come with
    // Xrender's, which Xft would ask at its first match.
    xcb_prefetch_extension_data(m_xcb, &randr_extension);
    const Atoms::Questions atoms = Atoms::ask(m_xcb, m_screen);
    int render_event = 0, render_error = 0;
    XRenderQueryExtension(m_display, &render_event, &render_error);
    if (!m_atoms.take(m_xcb, atoms)) {
        error = "X display '" + m_display_name + "' refused to name its atoms";
        return false;
    }
    // The screen and the desktop's settings come with Xrender's formats,
    // while fontconfig still reads its configuration on the other thread.
    // Screen size changes, a new settings manager, a new resource database,
    // and the window manager's work area come as events on the root.
    starting(StartupStage::Screen);
    m_metrics.screen = {DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)};
    watch_desktop_settings();
    const xcb_get_selection_owner_cookie_t owner = begin_find_xsettings_manager();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(m_xcb, &randr_extension);
    MonitorQuestions screen(m_xcb, m_root, randr, m_atoms[AtomName::NetWorkarea],
                            m_atoms[AtomName::NetCurrentDesktop]);
    XRenderFindVisualFormat(m_display, m_visual);
    const MonitorQuestions::Answers monitors = screen.collect();
    m_randr_event = monitors.randr_15 ? randr->first_event : -1;
    take_monitors(monitors);
    // A manager's settings are one round trip more, once its window is known.
    starting(StartupStage::Settings);
    end_find_xsettings_manager(owner);
    // The window system asks for the theme when it connects.
    m_reported_dark = desktop_prefers_dark();
    const FontSettings fonts = desktop_font_settings();
    starting(StartupStage::Fonts);
    if (m_stages) m_stages->wait_for_local_work();
    if (!apply_font_settings(fonts, error)) return false;
    m_bad_picture = render_bad_picture(m_display);  // asked by Xft already
    m_colours = std::make_unique<Colours>(m_display, m_visual, m_colormap);
    m_painter = std::make_unique<XftPainter>(m_display, m_root, m_font, *m_colours,
                                             m_visual->c_class != TrueColor);
    compute_metrics();

    XGCValues gcv{};
    gcv.graphics_exposures = False;
    m_gc = XCreateGC(m_display, m_root, GCGraphicsExposures, &gcv);
    if (!m_gc) {
        error = "cannot make a graphics context on X display '" + m_display_name + "'";
        return false;
    }

    m_instance = instance_name();
    m_class = class_name(m_instance);
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) m_host = host;
    m_startup_id = take_launch_tokens().startup_id;
    if (m_lost) {
        error = m_lost.reason();
        return false;
    }
    return true;
}

namespace {
// Left open at exit, and still reachable from here for the leak checker.
Display* g_left_for_exit = nullptr;
}  // namespace

void X11Backend::leave_for_exit() {
    // Our windows go by our own requests, and the server is waited on until
    // it has handled them, as XCloseDisplay would. What XCloseDisplay does
    // past that, freeing Xlib's, Xft's and the extensions' records one by
    // one, is left to the process's end.
    if (!m_lost) {
        if (m_grab) release_input();
        while (!m_surfaces.empty()) destroy_surface(m_surfaces.begin()->first);
        XSync(m_display, False);
    }
    m_left_for_exit = true;
}

X11Backend::~X11Backend() {
    // Left for exit, the requests below are never sent: only our own memory
    // is given back.
    if (m_grab && !m_left_for_exit) release_input();
    while (!m_surfaces.empty()) destroy_surface(m_surfaces.begin()->first);
    if (m_spare.window != None && !m_left_for_exit && !m_lost)
        XDestroyWindow(m_display, m_spare.window);
    m_painter.reset();
    m_colours.reset();
    m_font.close();
    if (m_gc) XFreeGC(m_display, m_gc);
    if (m_left_for_exit)
        g_left_for_exit = m_display;
    else
        XCloseDisplay(m_display);
    forget_connection(m_display);
}

void X11Backend::on_lost(Display*, void* self) {
    auto* b = static_cast<X11Backend*>(self);
    b->m_lost.lose("lost the connection to X display '" + b->m_display_name + "'");
    // The dead connection stays readable: no longer watched (see wait_items).
    b->wake();
}

void X11Backend::compute_metrics() {
    const int h = m_font.height();
    const int pad = std::max(2, h / 4);
    Metrics& m = m_metrics;
    m.draws_frame = false;  // the window manager draws caption and borders
    m.caption_height = 0;
    m.frame_border = 0;
    m.client_edge = 2 * m_band;
    m.text_height = h;
    m.menu_bar_height = h + 2 * pad;
    m.menu_item_height = h + 2 * pad + 2 * m_band;
    m.menu_padding_x = std::max(6, h * 2 / 3);
    m.menu_frame = 2 * m_band;
    m.dialog_padding = (h * 5 + 3) / 6;
    m.button_width = h * 11 / 2;
    m.button_height = h * 3 / 2 + 2 * m_band;
    m.double_click_ms = 500;
    m.double_click_distance = 4 * m_band;
}

void X11Backend::read_monitors() {
    const xcb_query_extension_reply_t* randr =
        m_randr_event >= 0 ? xcb_get_extension_data(m_xcb, &randr_extension) : nullptr;
    take_monitors(MonitorQuestions(m_xcb, m_root, randr, m_atoms[AtomName::NetWorkarea],
                                   m_atoms[AtomName::NetCurrentDesktop])
                      .collect());
}

void X11Backend::take_monitors(const MonitorQuestions::Answers& answers) {
    const long desktop =
        same_work_area_on_every_desktop(answers.work_areas) ? 0 : answers.current_desktop;
    std::optional<Rect> work_area = work_area_of(answers.work_areas, desktop);
    m_monitors =
        combine_monitors(m_randr_event >= 0 ? answers.reported : std::vector<ReportedMonitor>{},
                         m_metrics.screen, work_area);
}

void X11Backend::watch_randr() {
    m_randr_watched = true;
    watch_randr_events(m_display, m_xcb, m_root, m_randr_event);
    // The answers come after the selection: nothing changes unseen between.
    const std::vector<Monitor> was = m_monitors;
    read_monitors();
    if (!same_monitors(was, m_monitors)) {
        m_monitors_unreported = true;
        wake();
    }
}

Size X11Backend::measure_text(std::string_view text) const {
    return m_font.measure(to_valid_utf8(text));
}

std::unique_ptr<display::Backend> open_x11_backend(std::string& error) {
    // fontconfig first: it reads its configuration while the opening loads
    // Xlib and the rest and asks the server.
    if (!load_font_library(error)) return nullptr;
    return X11Backend::open(error);
}

unsigned long window_of(const display::Backend& backend, SurfaceId surface) {
    auto* x11 = dynamic_cast<const X11Backend*>(&backend);
    return x11 ? x11->window_of(surface) : 0;
}

}  // namespace display::x11

namespace display::x11 {

bool sync(display::Backend& backend) {
    auto* x11 = dynamic_cast<X11Backend*>(&backend);
    return x11 && x11->sync();
}

}  // namespace display::x11
