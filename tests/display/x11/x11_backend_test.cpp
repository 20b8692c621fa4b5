// The X11 back end against a real X server: what it tells the server is read
// back through a second connection, as a window manager or a taskbar sees it.
#include "display/x11/x11_backend.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_events.h"
#include "display/colours.h"
#include "display/keys.h"
#include "keysym_cases.h"
#include "required.h"
#include "x11_xlib.h"  // Xlib without the macros that clash with EventKind
#include "x_server.h"

// After Xlib, whose event macros x11_xlib.h takes away from the tests.
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace display;
using x11_test::XServer;
using Clock = std::chrono::steady_clock;

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

using test_support::kind_is;
using test_support::wait_for;

bool eventually(const std::function<bool()>& condition, int timeout_ms = 2000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        pause_ms(10);
    }
    return true;
}

// A second client on the same server.
class Observer {
  public:
    explicit Observer(const std::string& name) : m_display(XOpenDisplay(name.c_str())) {}
    ~Observer() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // A property as bytes (format 8) or as longs (format 32).
    std::optional<std::string> text(Window w, Atom property, Atom type) const {
        auto raw = get(w, property, type);
        if (!raw || raw->format != 8) return std::nullopt;
        return std::string(raw->bytes.begin(), raw->bytes.end());
    }
    std::vector<long> longs(Window w, Atom property, Atom type) const {
        auto raw = get(w, property, type);
        if (!raw || raw->format != 32) return {};
        return raw->longs;
    }
    std::vector<long> atoms(Window w, const char* property) const {
        return longs(w, atom(property), XA_ATOM);
    }
    bool has_atom(Window w, const char* property, const char* value) const {
        auto list = atoms(w, property);
        return std::find(list.begin(), list.end(), static_cast<long>(atom(value))) != list.end();
    }
    XWindowAttributes attributes(Window w) const {
        XWindowAttributes a{};
        XGetWindowAttributes(m_display, w, &a);
        return a;
    }
    unsigned long pixel(Window w, int x, int y) const {
        XImage* image = XGetImage(m_display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    std::vector<unsigned long> pixels(Window w, const Rect& r) const {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(m_display, w, r.left, r.top, static_cast<unsigned>(r.width()),
                                  static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    void send_protocol(Window w, const char* protocol, long time = CurrentTime) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom("WM_PROTOCOLS");
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(atom(protocol));
        e.xclient.data.l[1] = time;
        e.xclient.data.l[2] = static_cast<long>(w);
        XSendEvent(m_display, w, False, NoEventMask, &e);
        XFlush(m_display);
    }

  private:
    struct Raw {
        int format = 0;
        std::vector<unsigned char> bytes;
        std::vector<long> longs;
    };
    std::optional<Raw> get(Window w, Atom property, Atom type) const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, w, property, 0, 1 << 20, False, type, &actual, &format,
                               &count, &after, &data) != Success ||
            actual == None) {
            if (data) XFree(data);
            return std::nullopt;
        }
        Raw raw;
        raw.format = format;
        if (format == 8) raw.bytes.assign(data, data + count);
        if (format == 32)
            raw.longs.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
        return raw;
    }
    Display* m_display;
};

// One Xvfb, no window manager, for every test of the suite.
class X11Backend : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!XServer::installed()) return;
        s_server = new XServer;
        std::string error;
        if (!s_server->start(error)) {
            s_error = error;
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        REQUIRE_PROGRAMS("Xvfb");
        ASSERT_NE(s_server, nullptr) << s_error;
        setenv("DISPLAY", s_server->display_name().c_str(), 1);
        std::string error;
        m_backend = x11::open_x11_backend(error);
        ASSERT_NE(m_backend, nullptr) << error;
        m_observer = std::make_unique<Observer>(s_server->display_name());
        ASSERT_NE(m_observer->display(), nullptr);
    }

    SurfaceId make(SurfaceRole role, Rect rect, SurfaceId owner = 0, std::string title = {}) {
        SurfaceParams params;
        params.role = role;
        params.rect = rect;
        params.owner = owner;
        params.title = std::move(title);
        return m_backend->create_surface(params);
    }
    Window window(SurfaceId id) const { return x11::window_of(*m_backend, id); }
    // What the back end asked for is done before the observer looks.
    void sync() { EXPECT_TRUE(x11::sync(*m_backend)); }
    // Shows a surface and waits until the server has drawn it once.
    void show(SurfaceId id) {
        m_backend->set_show_state(id, ShowState::Normal, true);
        ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::Expose, id))) << "never exposed";
    }

    static inline XServer* s_server = nullptr;
    static inline std::string s_error;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<Observer> m_observer;
};

TEST_F(X11Backend, FrameCarriesWhatTheDesktopReads) {
    SurfaceParams params;
    params.role = SurfaceRole::Frame;
    params.rect = {0, 0, 420, 300};
    params.default_position = true;
    params.title = "Quorlin Example \xe2\x9c\x93";
    params.application_icon = true;
    SurfaceId id = m_backend->create_surface(params);
    ASSERT_NE(id, 0u);
    sync();
    Window w = window(id);
    Observer& o = *m_observer;

    XTextProperty name{};
    ASSERT_TRUE(XGetWMName(o.display(), w, &name));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "Quorlin Example ?");
    XFree(name.value);
    EXPECT_EQ(o.text(w, o.atom("_NET_WM_NAME"), o.atom("UTF8_STRING")), params.title);

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(o.display(), w, &hint));
    EXPECT_STREQ(hint.res_name, program_invocation_short_name);
    EXPECT_EQ(std::toupper(hint.res_class[0]), hint.res_class[0]);
    EXPECT_STRCASEEQ(hint.res_class, program_invocation_short_name);
    XFree(hint.res_name);
    XFree(hint.res_class);

    EXPECT_TRUE(o.has_atom(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
    EXPECT_TRUE(o.has_atom(w, "WM_PROTOCOLS", "_NET_WM_PING"));
    EXPECT_EQ(o.longs(w, o.atom("_NET_WM_PID"), XA_CARDINAL), std::vector<long>{getpid()});
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(o.text(w, XA_WM_CLIENT_MACHINE, XA_STRING), std::string(host));
    EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{static_cast<long>(o.atom("_NET_WM_WINDOW_TYPE_NORMAL"))});

    std::vector<long> icon = o.longs(w, o.atom("_NET_WM_ICON"), XA_CARDINAL);
    // All of it, though it is sent in pieces.
    ASSERT_EQ(icon.size(), 4 * 2u + 16 * 16 + 32 * 32 + 48 * 48 + 128 * 128);
    EXPECT_EQ(icon[2 + 16 * 16 + 2 + 32 * 32 + 2 + 48 * 48], 128) << "the largest comes last";
    EXPECT_EQ(icon[0], 16);
    EXPECT_EQ(icon[1], 16);
    // Xlib widens format-32 data to long, sign and all.
    EXPECT_EQ((static_cast<unsigned long>(icon[2 + 8 * 16 + 8]) & 0xFFFFFFFFul) >> 24, 0xFFu)
        << "opaque middle";

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(o.display(), w, &hints, &supplied));
    EXPECT_EQ(hints.flags & (PPosition | USPosition), 0) << "placement is the window manager's";
    EXPECT_NE(hints.flags & PSize, 0);
    EXPECT_EQ(hints.width, 420);
    EXPECT_EQ(hints.height, 300);

    EXPECT_EQ(o.attributes(w).map_state, IsUnmapped) << "not shown before it is asked to be";
    show(id);
    EXPECT_EQ(o.attributes(w).map_state, IsViewable);
    // Before any paint the window shows its background, not whatever was there.
    EXPECT_EQ(o.pixel(w, 200, 150), colour::Face);

    m_backend->set_title(id, "menu demo");
    sync();
    EXPECT_TRUE(eventually(
        [&] { return o.text(w, o.atom("_NET_WM_NAME"), o.atom("UTF8_STRING")) == "menu demo"; }));
}

struct RoleCase {
    SurfaceRole role;
    const char* type;
    bool override_redirect;
    bool modal;
};

TEST_F(X11Backend, DialogsAndMenusHaveTheirRoles) {
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "owner");
    const RoleCase cases[] = {
        {SurfaceRole::Dialog, "_NET_WM_WINDOW_TYPE_DIALOG", false, true},
        {SurfaceRole::DropDownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true, false},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, false},
    };
    Observer& o = *m_observer;
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.type);
        SurfaceId id = make(c.role, {40, 50, 140, 130}, frame);
        ASSERT_NE(id, 0u);
        sync();
        Window w = window(id);
        EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
                  std::vector<long>{static_cast<long>(o.atom(c.type))});
        EXPECT_EQ(o.attributes(w).override_redirect, c.override_redirect ? True : False);
        Window owner = None;
        EXPECT_TRUE(XGetTransientForHint(o.display(), w, &owner));
        EXPECT_EQ(owner, window(frame));
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"), c.modal);
        EXPECT_EQ(o.has_atom(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW"), !c.override_redirect);
        show(id);
        XWindowAttributes a = o.attributes(w);
        EXPECT_EQ(a.map_state, IsViewable);
        EXPECT_EQ(Rect::from_size({a.x, a.y}, {a.width, a.height}), (Rect{40, 50, 140, 130}));
        m_backend->set_show_state(id, ShowState::Hidden, false);
        sync();
        EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }));
        m_backend->destroy_surface(id);
    }
}

struct ShowCase {
    const char* name;
    ShowState state;
    int map_state;
    long initial_state;
    bool maximized;
};

TEST_F(X11Backend, ShowStatesBeforeMappingBecomeHints) {
    const ShowCase cases[] = {
        {"hidden", ShowState::Hidden, IsUnmapped, NormalState, false},
        {"normal", ShowState::Normal, IsViewable, NormalState, false},
        {"minimized", ShowState::Minimized, IsViewable, IconicState, false},
        {"maximized", ShowState::Maximized, IsViewable, NormalState, true},
    };
    Observer& o = *m_observer;
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceId id = make(SurfaceRole::Frame, {10, 10, 200, 100}, 0, c.name);
        m_backend->set_show_state(id, c.state, true);
        sync();
        Window w = window(id);
        // No window manager runs here, so mapped is mapped whatever the hints ask.
        EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == c.map_state; }));
        XWMHints* hints = XGetWMHints(o.display(), w);
        ASSERT_NE(hints, nullptr);
        EXPECT_NE(hints->flags & StateHint, 0);
        EXPECT_EQ(hints->initial_state, c.initial_state);
        EXPECT_TRUE(hints->input);
        XFree(hints);
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT"), c.maximized);
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ"), c.maximized);
        if (c.state != ShowState::Hidden) {
            m_backend->set_show_state(id, ShowState::Hidden, false);
            sync();
            EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }))
                << "hiding withdraws the window";
        }
        m_backend->destroy_surface(id);
    }
}

TEST_F(X11Backend, PaintingReachesTheWindowClippedAndAntialiased) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 240, 120}, 0, "paint");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;
    const Metrics& m = m_backend->metrics();
    EXPECT_FALSE(m.draws_frame);
    Size text = m_backend->measure_text("Quorlin");
    EXPECT_EQ(text.height, m.text_height);
    EXPECT_GT(text.width, m_backend->measure_text("Quo").width);
    EXPECT_EQ(m_backend->measure_text("").width, 0);

    Painter* p = m_backend->begin_paint(id, {0, 0, 240, 120});
    ASSERT_NE(p, nullptr);
    p->fill_rect({0, 0, 240, 120}, colour::Window);
    p->draw_text({10, 10}, "Quorlin", colour::WindowText);
    p->fill_rect({100, 50, 150, 80}, colour::Face);
    p->draw_edge({100, 50, 150, 80}, EdgeStyle::Raised, colour::Face);
    p->draw_edge({160, 20, 190, 40}, EdgeStyle::Line, 0xFF0000);
    m_backend->end_paint(id);
    sync();

    const Rect text_box = Rect::from_size({10, 10}, text);
    ASSERT_TRUE(eventually([&] {
        auto px = o.pixels(w, text_box);
        return std::count(px.begin(), px.end(), 0x000000ul) > 0;
    })) << "no text drawn";
    auto px = o.pixels(w, text_box);
    auto grey = std::count_if(px.begin(), px.end(),
                              [](unsigned long p) { return p != 0 && p != 0xFFFFFF; });
    EXPECT_GT(grey, 0) << "text edges are antialiased";
    EXPECT_EQ(o.pixel(w, 5, 100), colour::Window);
    EXPECT_EQ(o.pixel(w, 100, 50), colour::Light);
    EXPECT_EQ(o.pixel(w, 149, 79), colour::DarkShadow);
    EXPECT_EQ(o.pixel(w, 148, 78), colour::Shadow);
    EXPECT_EQ(o.pixel(w, 125, 65), colour::Face);
    EXPECT_EQ(o.pixel(w, 160, 20), 0xFF0000ul);
    EXPECT_EQ(o.pixel(w, 189, 39), 0xFF0000ul);
    EXPECT_EQ(o.pixel(w, 175, 30), colour::Window) << "a line edge leaves its inside alone";

    // Only the clip handed to begin_paint changes.
    p = m_backend->begin_paint(id, {0, 0, 50, 50});
    ASSERT_NE(p, nullptr);
    p->fill_rect({0, 0, 240, 120}, 0x0000FF);
    m_backend->end_paint(id);
    sync();
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 49, 49) == 0x0000FFul; }));
    EXPECT_EQ(o.pixel(w, 50, 50), colour::Window);
    EXPECT_EQ(o.pixel(w, 200, 5), colour::Window);
}

// Shows a surface of the role painted green, then lets another client's
// window cover part of it and go away again.
class X11Expose : public X11Backend {
  protected:
    Window green_then_uncovered(SurfaceId id) {
        show(id);
        Window w = window(id);
        Observer& o = *m_observer;
        paint_green(id);
        EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0x00FF00ul; }));

        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = BlackPixel(o.display(), DefaultScreen(o.display()));
        Window cover =
            XCreateWindow(o.display(), o.root(), 50, 20, 60, 40, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(o.display(), cover);
        XSync(o.display(), False);
        EXPECT_TRUE(eventually([&] { return o.pixel(w, 60, 30) == 0x000000ul; }));
        XDestroyWindow(o.display(), cover);
        XSync(o.display(), False);
        return w;
    }
    void paint_green(SurfaceId id) {
        Painter* p = m_backend->begin_paint(id, {0, 0, 200, 100});
        ASSERT_NE(p, nullptr);
        p->fill_rect({0, 0, 200, 100}, 0x00FF00);
        m_backend->end_paint(id);
        sync();
    }
};

TEST_F(X11Expose, ABoxIsRestoredFromItsBackBufferWithoutARepaint) {
    SurfaceId id = make(SurfaceRole::Dialog, {0, 0, 200, 100}, 0, "box");
    Window w = green_then_uncovered(id);
    bool reported = false;
    EXPECT_TRUE(eventually([&] {
        Event e;
        while (m_backend->next_event(e))
            reported = reported || (e.kind == EventKind::Expose && e.surface == id);
        m_backend->flush();
        return m_observer->pixel(w, 60, 30) == 0x00FF00ul;
    }));
    EXPECT_FALSE(reported) << "the window system was asked to repaint what the back buffer holds";
}

TEST_F(X11Expose, AFrameAsksTheWindowSystemToRepaintWhatWasUncovered) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "frame");
    Window w = green_then_uncovered(id);
    auto expose = wait_for(*m_backend, kind_is(EventKind::Expose, id));
    ASSERT_TRUE(expose) << "the window system is told to repaint";
    EXPECT_TRUE(expose->rect.contains(Rect{50, 20, 110, 60}))
        << expose->rect.left << "," << expose->rect.top;
    paint_green(id);
    EXPECT_TRUE(eventually([&] { return m_observer->pixel(w, 60, 30) == 0x00FF00ul; }));
}

// Resident memory of a process in kB, -1 when unknown.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(X11Expose, ConfigureNoticesFromOutsideNeverSizeTheBackBufferPastTheScreen) {
    SurfaceId id = make(SurfaceRole::Dialog, {0, 0, 200, 100}, 0, "box");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;
    auto paint = [&](Rect r, Rgb colour) {
        Painter* p = m_backend->begin_paint(id, r);
        ASSERT_NE(p, nullptr);
        p->fill_rect(r, colour);
        m_backend->end_paint(id);
        sync();
    };
    paint({0, 0, 200, 100}, 0x00FF00);

    // Any client may send one: it moves the box as far as we know, no more.
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = 50;
    e.xconfigure.y = 60;
    e.xconfigure.width = 65535;
    e.xconfigure.height = 65535;
    XSendEvent(o.display(), w, False, StructureNotifyMask, &e);
    XFlush(o.display());
    auto moved = wait_for(*m_backend, kind_is(EventKind::Configure, id));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->rect, (Rect{50, 60, 250, 160}));
    EXPECT_EQ(m_backend->surface_rect(id), (Rect{50, 60, 250, 160}));
    paint({0, 0, 200, 100}, 0x0000FF);
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0x0000FFul; }))
        << "the box no longer paints";

    // Made far larger than the screen by another client: it is that size,
    // its buffer only as large as the screen.
    const long before = resident_kb(s_server->server_pid());
    XResizeWindow(o.display(), w, 6000, 6000);
    XSync(o.display(), False);
    auto resized = wait_for(*m_backend, [&](const Event& ev) {
        return ev.kind == EventKind::Configure && ev.surface == id && ev.rect.width() == 6000;
    });
    ASSERT_TRUE(resized);
    paint({0, 0, 6000, 6000}, 0xFF0000);
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0xFF0000ul; }));
    const long after = resident_kb(s_server->server_pid());
    ASSERT_GT(before, 0);
    // A 6000 by 6000 buffer is 140 MB; the screen's is 3 MB.
    EXPECT_LT(after - before, 32 * 1024) << "the server grew by " << (after - before) << " kB";
}

// A window moved inside another's (as a window manager's frame holds it)
// before its first paint: where it is on the screen is asked after the
// paint, and reported then.
TEST_F(X11Backend, AFrameMovedInItsParentBeforeItShowsReportsItsScreenPlace) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "held");
    sync();
    Display* d = m_observer->display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window holder = XCreateWindow(d, m_observer->root(), 300, 200, 400, 300, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, holder);
    XReparentWindow(d, window(id), holder, 10, 20);
    XMoveWindow(d, window(id), 30, 40);
    XSync(d, False);
    m_backend->set_show_state(id, ShowState::Normal, true);
    bool exposed = false;
    auto placed = wait_for(*m_backend, [&](const Event& e) {
        exposed = exposed || (e.kind == EventKind::Expose && e.surface == id);
        return e.kind == EventKind::Configure && e.surface == id && e.rect.left == 330;
    });
    ASSERT_TRUE(placed) << "at " << m_backend->surface_rect(id).left;
    EXPECT_TRUE(exposed);
    EXPECT_EQ(placed->rect, (Rect{330, 240, 530, 340}));
    EXPECT_EQ(m_backend->surface_rect(id), (Rect{330, 240, 530, 340}));
    m_backend->destroy_surface(id);
    XDestroyWindow(d, holder);
    XSync(d, False);
}

TEST_F(X11Backend, DeleteWindowBecomesACloseRequestAndPingsAreAnswered) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "close");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;

    XSelectInput(o.display(), o.root(), SubstructureNotifyMask);
    o.send_protocol(w, "_NET_WM_PING", 4242);
    o.send_protocol(w, "WM_DELETE_WINDOW", 4343);
    auto close = wait_for(*m_backend, kind_is(EventKind::CloseRequest));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->surface, id);
    EXPECT_EQ(m_backend->metrics().screen, (Size{1024, 768}));

    // The ping came back to the root, as a window manager expects it.
    bool answered = false;
    ASSERT_TRUE(eventually([&] {
        while (XPending(o.display())) {
            XEvent e;
            XNextEvent(o.display(), &e);
            if (e.type == ClientMessage && e.xclient.window == o.root() &&
                static_cast<Atom>(e.xclient.data.l[0]) == o.atom("_NET_WM_PING"))
                answered =
                    e.xclient.data.l[1] == 4242 && e.xclient.data.l[2] == static_cast<long>(w);
        }
        return answered;
    }));
}

struct KeyCase {
    KeySym sym;
    std::vector<KeySym> held;  // pressed before sym, released after
    unsigned key;
    std::string text;
    unsigned modifiers;
};

// Input as a user's keyboard and mouse make it, through XTEST; the server
// sends it to the focus and the pointer's window as it would real input.
class X11Input : public X11Backend {
  protected:
    void SetUp() override {
        X11Backend::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_observer->display(), &event, &error, &major, &minor))
            REQUIRE_INSTALLED("an X server with XTEST");
    }
    void key(KeySym sym, bool press) {
        Display* d = m_observer->display();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, CurrentTime);
        XFlush(d);
    }
    void button(unsigned number, bool press) {
        XTestFakeButtonEvent(m_observer->display(), number, press, CurrentTime);
        XFlush(m_observer->display());
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(m_observer->display(), -1, x, y, CurrentTime);
        XFlush(m_observer->display());
    }
    // Shows a frame at rect with the keyboard focus and the pointer on it.
    SurfaceId focused_frame(Rect rect) {
        SurfaceId id = make(SurfaceRole::Frame, rect, 0, "input");
        show(id);
        XSetInputFocus(m_observer->display(), window(id), RevertToParent, CurrentTime);
        move_pointer(rect.left + 1, rect.top + 1);
        const Point at{rect.left + 1, rect.top + 1};
        EXPECT_TRUE(wait_for(*m_backend, [&](const Event& e) {
            return e.kind == EventKind::PointerMotion && e.screen_position == at;
        })) << "the pointer never came";
        return id;
    }
};

TEST_F(X11Input, KeysAndButtonsArriveTranslated) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    const KeyCase cases[] = {
        {XK_a, {}, 'A', "a", 0},
        {XK_a, {XK_Shift_L}, 'A', "A", modifier::Shift},
        {XK_a, {XK_Control_L}, 'A', "\x01", modifier::Control},
        {XK_f, {XK_Alt_L}, 'F', "f", modifier::Alt},
        {XK_F10, {}, key::F10, "", 0},
        {XK_Return, {}, key::Return, "\r", 0},
        {XK_Escape, {}, key::Escape, "\x1b", 0},
        {XK_Down, {}, key::Down, "", 0},
        {XK_Alt_L, {}, key::Menu, "", 0},
    };
    const std::vector<unsigned> held_keys = {0, key::Shift, key::Control, key::Menu};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.sym));
        for (KeySym h : c.held) key(h, true);
        key(c.sym, true);
        key(c.sym, false);
        for (KeySym h : c.held) key(h, false);
        // The held keys arrive as presses of their own first.
        std::vector<Event> presses;
        while (presses.size() < c.held.size() + 1) {
            auto press = wait_for(*m_backend, kind_is(EventKind::KeyPress));
            ASSERT_TRUE(press) << "after " << presses.size() << " presses";
            presses.push_back(*press);
        }
        for (std::size_t i = 0; i < c.held.size(); ++i)
            EXPECT_NE(std::find(held_keys.begin(), held_keys.end(), presses[i].key),
                      held_keys.end())
                << presses[i].key;
        const Event& press = presses.back();
        EXPECT_EQ(press.surface, id);
        EXPECT_EQ(press.key, c.key);
        EXPECT_EQ(press.text, c.text);
        EXPECT_EQ(press.modifiers, c.modifiers);
        EXPECT_FALSE(press.repeat);
        auto release = wait_for(*m_backend, kind_is(EventKind::KeyRelease));
        ASSERT_TRUE(release);
        EXPECT_EQ(release->key, c.key);
        for (std::size_t i = 0; i < c.held.size(); ++i)
            ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::KeyRelease)));
    }

    // A key held down repeats, as the server's auto-repeat makes it; a new
    // press after the release is not a repeat.
    Display* d = m_observer->display();
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 30);
    key(XK_Down, true);
    std::vector<bool> repeats;
    while (auto e = wait_for(*m_backend, kind_is(EventKind::KeyPress), 1000)) {
        repeats.push_back(e->repeat);
        if (repeats.size() == 3) break;
    }
    key(XK_Down, false);
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 660, 40);
    XFlush(d);
    key(XK_Down, true);
    key(XK_Down, false);
    std::optional<Event> again;
    while (auto e = wait_for(*m_backend, kind_is(EventKind::KeyPress), 500)) again = e;
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, true}));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->repeat) << "a press after a release";

    move_pointer(101, 101);
    button(Button4, true);  // the wheel is not a button here
    button(Button4, false);
    move_pointer(130, 140);
    button(Button3, true);
    auto press = wait_for(*m_backend, kind_is(EventKind::ButtonPress));
    ASSERT_TRUE(press);
    EXPECT_EQ(press->button, Button::Right);
    EXPECT_EQ(press->position, (Point{30, 40}));
    EXPECT_EQ(press->screen_position, (Point{130, 140}));
    button(Button3, false);
    auto release = wait_for(*m_backend, kind_is(EventKind::ButtonRelease));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->button, Button::Right);
    EXPECT_NE(release->modifiers & modifier::RightButton, 0u) << "the state before the release";
}

// Every key of a US keyboard, typed on the server, arrives as the key the
// Wayland back end reports for it too (the same rows run there).
TEST_F(X11Input, AUsKeyboardsKeysArriveAsTheKitsKeys) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    Display* d = m_observer->display();
    for (const kit_test::PressedKey& k : kit_test::us_keyboard) {
        SCOPED_TRACE(k.keysym);
        // Xvfb's keymap is xkeyboard-config's evdev one: X key codes are evdev's plus 8.
        const auto code = static_cast<unsigned>(k.evdev + 8);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
        auto press = wait_for(*m_backend, kind_is(EventKind::KeyPress));
        ASSERT_TRUE(press) << "no press";
        EXPECT_EQ(press->surface, id);
        EXPECT_EQ(press->keysym, static_cast<std::uint32_t>(XStringToKeysym(k.keysym)))
            << "the server's keymap is not the one the rows assume";
        EXPECT_EQ(press->key, k.key);
        // A release with no key and no text says nothing.
        if (k.key) {
            ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::KeyRelease)));
        }
    }
}

// Any client can send input events to our windows; only the server's own
// (real devices and XTEST) count.
TEST_F(X11Input, InputSentByAnotherClientIsIgnored) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    Window w = window(id);
    Display* d = m_observer->display();
    auto send = [&](int type, long mask, auto fill) {
        XEvent e{};
        e.type = type;
        e.xany.window = w;
        fill(e);
        XSendEvent(d, w, False, mask, &e);
    };
    auto key_fields = [&](XEvent& e) {
        e.xkey.root = m_observer->root();
        e.xkey.x = e.xkey.y = 5;
        e.xkey.keycode = XKeysymToKeycode(d, XK_F10);
        e.xkey.same_screen = True;
    };
    auto button_fields = [&](XEvent& e) {
        e.xbutton.root = m_observer->root();
        e.xbutton.x = e.xbutton.y = 20;
        e.xbutton.button = Button3;
        e.xbutton.same_screen = True;
    };
    auto motion_fields = [&](XEvent& e) {
        e.xmotion.root = m_observer->root();
        e.xmotion.x = e.xmotion.y = 30;
        e.xmotion.same_screen = True;
    };
    send(x11::xevent::key_press, KeyPressMask, key_fields);
    send(x11::xevent::key_release, KeyReleaseMask, key_fields);
    send(x11::xevent::button_press, ButtonPressMask, button_fields);
    send(x11::xevent::button_release, ButtonReleaseMask, button_fields);
    send(MotionNotify, PointerMotionMask, motion_fields);
    XSync(d, False);
    key(XK_Escape, true);
    key(XK_Escape, false);

    auto input = wait_for(*m_backend, [](const Event& e) {
        return e.kind == EventKind::KeyPress || e.kind == EventKind::KeyRelease ||
               e.kind == EventKind::ButtonPress || e.kind == EventKind::ButtonRelease ||
               e.kind == EventKind::PointerMotion;
    });
    ASSERT_TRUE(input) << "the real key never came";
    EXPECT_EQ(input->kind, EventKind::KeyPress);
    EXPECT_EQ(input->key, key::Escape) << "the sent events came first";
}

// Each menu's window is made at an idle before it is needed. Until a menu
// takes it, it never shows and tells the menu nothing; however many menus
// open, there is never more than the one window waiting.
TEST_F(X11Backend, MenusTakeWindowsMadeAheadThatNeverShowBeforehand) {
    Observer& o = *m_observer;
    XSelectInput(o.display(), o.root(), SubstructureNotifyMask);
    XSync(o.display(), False);
    auto ours = [&] {
        std::vector<Window> found;
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(o.display(), o.root(), &root, &parent, &children, &count))
            for (unsigned i = 0; i < count; ++i)
                if (o.longs(children[i], o.atom("_NET_WM_PID"), XA_CARDINAL) ==
                    std::vector<long>{getpid()})
                    found.push_back(children[i]);
        if (children) XFree(children);
        return found;
    };
    // The maps the server reports, read so far.
    std::vector<Window> mapped;
    auto read_maps = [&] {
        XSync(o.display(), False);
        while (XPending(o.display())) {
            XEvent e;
            XNextEvent(o.display(), &e);
            if (e.type == MapNotify) mapped.push_back(e.xmap.window);
        }
    };

    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "owner");
    show(frame);
    SurfaceId other = make(SurfaceRole::Frame, {400, 0, 700, 200}, 0, "other");
    struct MenuCase {
        SurfaceRole role;
        const char* type;
        Rect rect;
        SurfaceId owner;
    };
    // Unlike the menu before it in role, in owner, or in neither.
    const MenuCase cases[] = {
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {40, 50, 140, 130}, frame},
        {SurfaceRole::DropDownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", {10, 20, 250, 60}, frame},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {200, 100, 230, 400}, other},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {200, 100, 230, 400}, 0},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {60, 70, 160, 150}, frame},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {60, 70, 160, 150}, frame},
    };
    std::vector<Window> menus;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.type);
        // An idle with nothing to read: the next menu's window is made now.
        wait_for_events(*m_backend, 0);
        sync();
        std::vector<Window> waiting = ours();
        for (SurfaceId f : {frame, other})
            waiting.erase(std::remove(waiting.begin(), waiting.end(), window(f)), waiting.end());
        ASSERT_EQ(waiting.size(), 1u) << "one window, made ahead of the menu";
        EXPECT_EQ(o.attributes(waiting[0]).map_state, IsUnmapped);

        SurfaceId id = make(c.role, c.rect, c.owner);
        ASSERT_NE(id, 0u);
        sync();
        Window w = window(id);
        menus.push_back(w);
        EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
                  std::vector<long>{static_cast<long>(o.atom(c.type))});
        Window owner = None;
        EXPECT_EQ(XGetTransientForHint(o.display(), w, &owner) != 0, c.owner != 0);
        if (c.owner) {
            EXPECT_EQ(owner, window(c.owner));
        }
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(o.display(), w, &hint));
        EXPECT_STREQ(hint.res_name, program_invocation_short_name);
        XFree(hint.res_name);
        XFree(hint.res_class);
        EXPECT_EQ(o.attributes(w).override_redirect, True);

        m_backend->set_show_state(id, ShowState::Normal, false);
        // Nothing but its own exposure: no notice of the move into place.
        auto first = wait_for(*m_backend, [&](const Event& e) { return e.surface == id; });
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, EventKind::Expose);
        XWindowAttributes a = o.attributes(w);
        EXPECT_EQ(a.map_state, IsViewable);
        EXPECT_EQ(Rect::from_size({a.x, a.y}, {a.width, a.height}), c.rect);
        EXPECT_EQ(o.pixel(w, 1, 1), colour::Face) << "its background until the first paint";
        EXPECT_FALSE(wait_for(
            *m_backend, [&](const Event& e) { return e.surface == id; }, 50));
        m_backend->destroy_surface(id);
        sync();
    }
    read_maps();
    std::vector<Window> expected = menus;
    expected.insert(expected.begin(), window(frame));
    EXPECT_EQ(mapped, expected) << "each window mapped once, and only by the surface it became";

    m_backend.reset();
    XSync(o.display(), False);
    EXPECT_TRUE(ours().empty()) << "the window made ahead goes with the rest";
}

TEST_F(X11Backend, GrabbedPointerReportsToTheMenuFromAnywhere) {
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "grab");
    SurfaceId menu = make(SurfaceRole::PopupMenu, {300, 300, 400, 400}, frame);
    show(menu);
    ASSERT_TRUE(m_backend->grab_input(menu));
    Observer& o = *m_observer;
    XWarpPointer(o.display(), None, o.root(), 0, 0, 0, 0, 10, 20);
    XFlush(o.display());
    auto motion = wait_for(*m_backend, [](const Event& e) {
        return e.kind == EventKind::PointerMotion && e.screen_position == Point{10, 20};
    });
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->surface, menu);
    EXPECT_EQ(motion->position, (Point{-290, -280}));
    m_backend->release_input();
    sync();

    // While another client holds the pointer, the grab is refused, not hung.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window other = XCreateWindow(o.display(), o.root(), 0, 0, 10, 10, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(o.display(), other);
    XSync(o.display(), False);
    ASSERT_EQ(XGrabPointer(o.display(), other, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XSync(o.display(), False);
    EXPECT_FALSE(m_backend->grab_input(menu));
    XUngrabPointer(o.display(), CurrentTime);
    XSync(o.display(), False);
    EXPECT_TRUE(m_backend->grab_input(menu));
    m_backend->release_input();
}

TEST_F(X11Backend, ProtocolErrorIsReportedAndTheRunGoesOn) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "victim");
    sync();
    Observer& o = *m_observer;
    XDestroyWindow(o.display(), window(id));
    XSync(o.display(), False);

    ::testing::internal::CaptureStderr();
    m_backend->set_title(id, "gone");
    SurfaceId menu = make(SurfaceRole::PopupMenu, {0, 0, 50, 50});
    show(menu);  // a round trip: the error has come back by now
    bool grabbed = m_backend->grab_input(menu);
    m_backend->release_input();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("X error"), std::string::npos) << printed;
    EXPECT_NE(printed.find("BadWindow"), std::string::npos) << printed;
    for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_NE(printed.substr(at, end - at).find("X error: BadWindow"), std::string::npos)
            << "one line for each error: " << printed;
    EXPECT_TRUE(grabbed) << "the connection still works";
}

TEST_F(X11Backend, MetricsFollowTheXftDpiResource) {
    Observer& o = *m_observer;
    auto metrics_at = [&](const char* dpi) {
        std::string resources = std::string("Xft.dpi:\t") + dpi + "\n";
        XChangeProperty(o.display(), o.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        XSync(o.display(), False);
        std::string error;
        auto backend = x11::open_x11_backend(error);
        EXPECT_NE(backend, nullptr) << error;
        return backend ? backend->metrics() : Metrics{};
    };
    Metrics normal = metrics_at("96");
    Metrics large = metrics_at("192");
    XDeleteProperty(o.display(), o.root(), XA_RESOURCE_MANAGER);
    XSync(o.display(), False);
    ASSERT_GT(normal.text_height, 8);
    EXPECT_NEAR(static_cast<double>(large.text_height) / normal.text_height, 2.0, 0.3);
    EXPECT_NEAR(static_cast<double>(large.menu_bar_height) / normal.menu_bar_height, 2.0, 0.3);
    EXPECT_GT(normal.menu_bar_height, normal.text_height);
    EXPECT_GE(normal.menu_item_height, normal.menu_bar_height);
    EXPECT_GT(normal.button_width, normal.button_height);
    EXPECT_GT(normal.button_height, normal.text_height);
}

// Two monitors side by side on one wide screen, as `xrandr --setmonitor`
// makes them: the left one holds the screen's output and is primary.
class X11Monitors : public ::testing::Test {
  protected:
    static constexpr Rect left{0, 0, 1280, 1024};
    static constexpr Rect right{1280, 0, 2560, 1024};

    void SetUp() override {
        REQUIRE_PROGRAMS("Xvfb");
        std::string error;
        ASSERT_TRUE(m_server.start(error, "2560x1024x24")) << error;
        m_observer = std::make_unique<Observer>(m_server.display_name());
        ASSERT_NE(m_observer->display(), nullptr);
        Display* d = m_observer->display();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, m_observer->root());
        ASSERT_TRUE(resources && resources->noutput > 0);
        add_monitor("LEFT", left, true, resources->outputs[0]);
        add_monitor("RIGHT", right, false, None);
        XRRFreeScreenResources(resources);
        XSync(d, False);
        setenv("DISPLAY", m_server.display_name().c_str(), 1);
        m_backend = x11::open_x11_backend(error);
        ASSERT_NE(m_backend, nullptr) << error;
    }

    void add_monitor(const char* name, Rect r, bool primary, RROutput output) {
        Display* d = m_observer->display();
        XRRMonitorInfo* m = XRRAllocateMonitor(d, output != None ? 1 : 0);
        m->name = m_observer->atom(name);
        m->primary = primary;
        m->x = r.left;
        m->y = r.top;
        m->width = r.width();
        m->height = r.height();
        m->mwidth = r.width() * 254 / 960;  // 96 dpi
        m->mheight = r.height() * 254 / 960;
        if (output != None) m->outputs[0] = output;
        XRRSetMonitor(d, m_observer->root(), m);
        XRRFreeMonitors(m);
    }

    // The screen made 1280x1024 pixels at this size in millimetres, its
    // output turned off first: the server refuses a screen smaller than it.
    void set_screen_size(int mm_wide, int mm_high) {
        Display* d = m_observer->display();
        const Window root = m_observer->root();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
        ASSERT_TRUE(resources && resources->ncrtc > 0);
        ASSERT_EQ(XRRSetCrtcConfig(d, resources, resources->crtcs[0], CurrentTime, 0, 0, None,
                                   RR_Rotate_0, nullptr, 0),
                  RRSetConfigSuccess);
        XRRFreeScreenResources(resources);
        XRRSetScreenSize(d, root, 1280, 1024, mm_wide, mm_high);
        XSync(d, False);
    }

    void set_work_areas(const std::vector<long>& values, long desktop) {
        Display* d = m_observer->display();
        XChangeProperty(d, m_observer->root(), m_observer->atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XChangeProperty(d, m_observer->root(), m_observer->atom("_NET_CURRENT_DESKTOP"),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XFlush(d);
    }

    // The monitors, left to right.
    std::vector<Monitor> monitors() const {
        std::vector<Monitor> list = m_backend->monitors();
        std::sort(list.begin(), list.end(),
                  [](const Monitor& a, const Monitor& b) { return a.rect.left < b.rect.left; });
        return list;
    }

    XServer m_server;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<Backend> m_backend;
};

std::string describe(const std::vector<Monitor>& list) {
    std::string out;
    auto rect = [](const Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    for (const Monitor& m : list)
        out += "[" + rect(m.rect) + " work " + rect(m.work_area) + (m.primary ? " primary" : "") +
               "] ";
    return out;
}

TEST_F(X11Monitors, AreTheServersWithTheirShareOfTheWorkArea) {
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 2u) << describe(list);
    EXPECT_EQ(list[0].rect, left);
    EXPECT_EQ(list[1].rect, right);
    EXPECT_TRUE(list[0].primary);
    EXPECT_FALSE(list[1].primary);
    EXPECT_EQ(list[0].work_area, left) << "no window manager has said otherwise";

    // What the window manager sets is read again, and the window system told.
    struct Case {
        const char* name;
        std::vector<long> values;  // four numbers a desktop
        long desktop;
        Rect left_work, right_work;
    };
    const Case cases[] = {
        {"a panel along the top",
         {0, 30, 2560, 994},
         0,
         {0, 30, 1280, 1024},
         {1280, 30, 2560, 1024}},
        {"the second desktop's",
         {0, 30, 2560, 994, 100, 0, 2360, 1024},
         1,
         {100, 0, 1280, 1024},
         {1280, 0, 2460, 1024}},
        {"one that misses the right monitor", {0, 0, 1000, 1024}, 0, {0, 0, 1000, 1024}, right},
        {"a desktop past the list reads the first", {0, 0, 1280, 900}, 5, {0, 0, 1280, 900}, right},
        {"nonsense is no work area", {-5, 0, 70000, 1024}, 0, left, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_work_areas(c.values, c.desktop);
        ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
        list = monitors();
        ASSERT_EQ(list.size(), 2u) << describe(list);
        EXPECT_EQ(list[0].work_area, c.left_work) << describe(list);
        EXPECT_EQ(list[1].work_area, c.right_work) << describe(list);
    }
    // Root properties that say nothing of the work area change nothing.
    XChangeProperty(m_observer->display(), m_observer->root(), m_observer->atom("_NET_CLIENT_LIST"),
                    XA_WINDOW, 32, PropModeReplace, nullptr, 0);
    set_work_areas({0, 0, 1280, 1024, 0, 0, 2560, 1024}, 0);  // the same as the last, for us
    EXPECT_FALSE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300));
}

TEST_F(X11Monitors, MenusKeepToTheMonitorOfTheirAnchor) {
    SurfaceParams frame;
    frame.rect = {1000, 100, 1600, 500};
    frame.title = "across";
    SurfaceId owner = m_backend->create_surface(frame);
    ASSERT_NE(owner, 0u);
    using Side = PopupPlacement::Side;
    auto menu = [&](SurfaceRole role, PopupPlacement placement) {
        SurfaceParams params;
        params.role = role;
        params.owner = owner;
        params.rect = {0, 0, 150, 100};
        params.placement = placement;
        SurfaceId id = m_backend->create_surface(params);
        EXPECT_NE(id, 0u);
        Rect r = m_backend->surface_rect(id);
        EXPECT_TRUE(x11::sync(*m_backend));
        XWindowAttributes a = m_observer->attributes(x11::window_of(*m_backend, id));
        EXPECT_EQ(r, Rect::from_size({a.x, a.y}, {a.width, a.height})) << "where the window is";
        m_backend->destroy_surface(id);
        return r;
    };
    // A context menu at a press 10 px left of the boundary ends at the press.
    PopupPlacement popup;
    popup.anchor = {270, 200, 270, 200};
    popup.x = popup.y = {Side::Start, Side::End, true, true};
    EXPECT_EQ(menu(SurfaceRole::PopupMenu, popup), (Rect{1120, 300, 1270, 400}));
    // Right of the boundary, it grows right on the right monitor.
    popup.anchor = {290, 200, 290, 200};
    EXPECT_EQ(menu(SurfaceRole::PopupMenu, popup), (Rect{1290, 300, 1440, 400}));
    // A drop-down under a title that starts left of the boundary is pushed
    // back onto the left monitor.
    PopupPlacement drop_down;
    drop_down.anchor = {250, 0, 290, 20};
    drop_down.x = {Side::Start, Side::End, false, true};
    drop_down.y = {Side::End, Side::End, true, true};
    EXPECT_EQ(menu(SurfaceRole::DropDownMenu, drop_down), (Rect{1130, 120, 1280, 220}));
}

TEST_F(X11Monitors, AScreenMadeSmallerLeavesTheMonitorsOnIt) {
    ASSERT_EQ(monitors().size(), 2u) << describe(monitors());
    ASSERT_NO_FATAL_FAILURE(set_screen_size(339, 271));
    auto changed = wait_for(*m_backend, [&](const Event& e) {
        return e.kind == EventKind::ScreenChanged &&
               m_backend->metrics().screen == Size{1280, 1024};
    });
    ASSERT_TRUE(changed) << "the screen is " << m_backend->metrics().screen.width;
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, left);
    EXPECT_TRUE(list[0].primary);
}

// Fonts made after a change of the screen's size in millimetres follow its
// new DPI, which Xlib's record of the screen says.
TEST_F(X11Monitors, AScreensNewSizeInMillimetresIsTheNextFontsDpi) {
    const int normal = m_backend->metrics().text_height;
    // Idle once, as after the first paint: RandR is watched from then on.
    display::wait_for_events(*m_backend, 0);
    ASSERT_NO_FATAL_FAILURE(set_screen_size(169, 135));  // 192 DPI
    ASSERT_TRUE(wait_for(*m_backend, [&](const Event& e) {
        return e.kind == EventKind::ScreenChanged &&
               m_backend->metrics().screen == Size{1280, 1024};
    }));
    // A setting of the font's that is not its DPI has it made again.
    const std::string settings = "Xft.antialias:\t0\n";
    XChangeProperty(m_observer->display(), m_observer->root(), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(settings.data()),
                    static_cast<int>(settings.size()));
    XFlush(m_observer->display());
    ASSERT_TRUE(wait_for(*m_backend,
                         [&](const Event& e) {
                             return e.kind == EventKind::ScreenChanged &&
                                    m_backend->metrics().text_height != normal;
                         }))
        << "the font is " << m_backend->metrics().text_height << " px high, as before";
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);
}

// RandR's events are asked for once the first window shows: monitors
// changed before the first paint and after it are both followed.
TEST_F(X11Monitors, AreFollowedBeforeAndAfterTheFirstPaint) {
    ASSERT_EQ(monitors().size(), 2u) << describe(monitors());
    Display* d = m_observer->display();
    XRRDeleteMonitor(d, m_observer->root(), m_observer->atom("RIGHT"));
    XSync(d, False);
    SurfaceParams frame;
    frame.rect = {100, 100, 400, 300};
    frame.title = "first";
    SurfaceId id = m_backend->create_surface(frame);
    m_backend->set_show_state(id, ShowState::Normal, true);
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::Expose, id)));
    // Told with the Expose or after it.
    wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300);
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, left);

    add_monitor("RIGHT", right, false, None);
    XSync(d, False);
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    list = monitors();
    ASSERT_EQ(list.size(), 2u) << describe(list);
    EXPECT_EQ(list[1].rect, right);
}

TEST(X11MonitorsWithoutRandr, OneMonitorOfTheWholeScreen) {
    REQUIRE_PROGRAMS("Xvfb");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error, "1024x768x24", {"-extension", "RANDR"})) << error;
    setenv("DISPLAY", server.display_name().c_str(), 1);
    Observer o(server.display_name());
    const long work_area[] = {0, 24, 1024, 744};
    XChangeProperty(o.display(), o.root(), o.atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(work_area), 4);
    XSync(o.display(), False);
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    std::vector<Monitor> list = backend->monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(list[0].work_area, (Rect{0, 24, 1024, 768}));
    EXPECT_TRUE(list[0].primary);
}

// An 8-bit PseudoColor screen: colours come from a colormap of 256 entries,
// which other clients may have taken.
class X11IndexedColour : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS("Xvfb");
        std::string error;
        ASSERT_TRUE(m_server.start(error, "640x480x8")) << error;
        m_observer = std::make_unique<Observer>(m_server.display_name());
        ASSERT_NE(m_observer->display(), nullptr);
        Display* d = m_observer->display();
        ASSERT_EQ(DefaultVisual(d, DefaultScreen(d))->c_class, PseudoColor);
        setenv("DISPLAY", m_server.display_name().c_str(), 1);
    }

    // The colour the pixel at (x, y) of a window shows.
    Rgb colour_at(Window w, int x, int y) {
        Display* d = m_observer->display();
        XColor c{};
        c.pixel = m_observer->pixel(w, x, y);
        XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
        return static_cast<Rgb>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
    }

    // A box of the face colour with a line edge, as a menu is painted.
    Window face_box(Backend& backend) {
        SurfaceParams params;
        params.role = SurfaceRole::Dialog;
        params.rect = {10, 10, 210, 110};
        params.title = "face";
        SurfaceId id = backend.create_surface(params);
        backend.set_show_state(id, ShowState::Normal, true);
        EXPECT_TRUE(wait_for(backend, kind_is(EventKind::Expose, id)));
        Painter* p = backend.begin_paint(id, {0, 0, 200, 100});
        EXPECT_NE(p, nullptr);
        if (p) {
            p->fill_rect({0, 0, 200, 100}, colour::Face);
            p->draw_edge({0, 0, 200, 100}, EdgeStyle::Line, colour::Shadow);
        }
        backend.end_paint(id);
        EXPECT_TRUE(x11::sync(backend));
        return x11::window_of(backend, id);
    }

    XServer m_server;
    std::unique_ptr<Observer> m_observer;
};

std::string hex(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", c);
    return text;
}

TEST_F(X11IndexedColour, TheFaceIsItsOwnGreyWhileCellsAreFree) {
    std::string error;
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    Window w = face_box(*backend);
    EXPECT_EQ(hex(colour_at(w, 100, 50)), hex(colour::Face));
    EXPECT_EQ(hex(colour_at(w, 0, 50)), hex(colour::Shadow));
}

TEST_F(X11IndexedColour, AFullColormapGivesTheNearestEntry) {
    // Another client takes every free cell, all red but one light grey.
    Display* d = m_observer->display();
    const Colormap map = DefaultColormap(d, DefaultScreen(d));
    std::vector<unsigned long> cells;
    unsigned long cell = 0;
    while (XAllocColorCells(d, map, False, nullptr, 0, &cell, 1)) cells.push_back(cell);
    ASSERT_GT(cells.size(), 2u);
    std::vector<XColor> values(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        values[i].pixel = cells[i];
        values[i].red = 0xFFFF;
        values[i].green = values[i].blue = 0;
        values[i].flags = DoRed | DoGreen | DoBlue;
    }
    // Nearer the face and the shadow than anything in the server's own cube.
    values[1].red = values[1].green = values[1].blue = 0xEEEE;
    values[2].red = values[2].green = values[2].blue = 0x9E9E;
    XStoreColors(d, map, values.data(), static_cast<int>(values.size()));
    XSync(d, False);

    std::string error;
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    ::testing::internal::CaptureStderr();
    Window w = face_box(*backend);
    const Rgb face = colour_at(w, 100, 50);
    const Rgb edge = colour_at(w, 0, 50);
    backend.reset();  // frees only what it allocated: no X error
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(hex(face), "#EEEEEE") << "the nearest grey, not white";
    EXPECT_EQ(hex(edge), "#9E9E9E");
}

// _XSETTINGS_SETTINGS holding Xft/DPI alone, least significant byte first.
std::string xsettings_dpi(int dpi) {
    std::string d("\0\0\0\0", 4);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(1);                             // serial
    u32(1);                             // one setting
    d += std::string("\0\0\x07\0", 4);  // an integer, its name 7 bytes long
    d += std::string("Xft/DPI\0", 8);   // padded to 4
    u32(0);                             // last change
    u32(static_cast<std::uint32_t>(dpi * 1024));
    return d;
}

// The observer plays the desktop's settings manager: owns the selection,
// writes the settings, and says so on the root window.
TEST_F(X11Backend, MetricsFollowASettingsManagerWhileRunning) {
    Observer& o = *m_observer;
    const int normal = m_backend->metrics().text_height;
    ASSERT_GT(normal, 8);
    ::testing::internal::CaptureStderr();

    Window manager = XCreateSimpleWindow(o.display(), o.root(), 0, 0, 1, 1, 0, 0, 0);
    const Atom settings = o.atom("_XSETTINGS_SETTINGS");
    auto write = [&](const std::string& data) {
        XChangeProperty(o.display(), manager, settings, settings, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        XFlush(o.display());
    };
    write(xsettings_dpi(192));
    XSetSelectionOwner(o.display(), o.atom("_XSETTINGS_S0"), manager, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = o.root();
    e.xclient.message_type = o.atom("MANAGER");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(o.atom("_XSETTINGS_S0"));
    e.xclient.data.l[2] = static_cast<long>(manager);
    XSendEvent(o.display(), o.root(), False, StructureNotifyMask, &e);
    XFlush(o.display());

    auto screen_changed = [&](int timeout_ms = 2000) {
        return wait_for(*m_backend, kind_is(EventKind::ScreenChanged), timeout_ms).has_value();
    };
    ASSERT_TRUE(screen_changed()) << "a new manager went unnoticed";
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);

    write(xsettings_dpi(192));
    EXPECT_FALSE(screen_changed(300)) << "the same settings again are no change";

    write(xsettings_dpi(144));
    ASSERT_TRUE(screen_changed());
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 1.5, 0.3);

    // Garbage from a manager reads as no settings at all.
    write(std::string("\x01\xff\xff\xff\xff\xff\xff\xff\x7f\xff\xff\xff\x00", 13));
    ASSERT_TRUE(screen_changed());
    EXPECT_EQ(m_backend->metrics().text_height, normal);

    write(xsettings_dpi(192));
    ASSERT_TRUE(screen_changed());
    XDestroyWindow(o.display(), manager);
    XFlush(o.display());
    ASSERT_TRUE(screen_changed()) << "the manager going went unnoticed";
    EXPECT_EQ(m_backend->metrics().text_height, normal);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << "a manager coming and going is no error";
}

TEST_F(X11Backend, MetricsFollowANewResourceDatabaseWhileRunning) {
    Observer& o = *m_observer;
    const int normal = m_backend->metrics().text_height;
    auto set = [&](const std::string& resources) {
        XChangeProperty(o.display(), o.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        XFlush(o.display());
    };
    set("Xft.dpi:\t192\n");
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);
    set("Xft.dpi:\t192\nXcursor.size:\t24\n");
    EXPECT_FALSE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300))
        << "a resource the font does not read is no change";
    XDeleteProperty(o.display(), o.root(), XA_RESOURCE_MANAGER);
    XFlush(o.display());
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    EXPECT_EQ(m_backend->metrics().text_height, normal);
}

// Under a real window manager: reparenting, placement and the show states
// that only a window manager carries out.
TEST(X11BackendManaged, ShowStatesAndGeometryUnderAWindowManager) {
    REQUIRE_PROGRAMS("Xvfb", "openbox");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.start_window_manager(error)) << error;
    setenv("DISPLAY", server.display_name().c_str(), 1);
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    Observer o(server.display_name());
    ASSERT_NE(o.display(), nullptr);

    SurfaceParams params;
    params.rect = {0, 0, 320, 200};
    params.default_position = true;
    params.title = "managed";
    SurfaceId id = backend->create_surface(params);
    const Window w = x11::window_of(*backend, id);
    auto wm_state = [&] {
        auto v = o.longs(w, o.atom("WM_STATE"), o.atom("WM_STATE"));
        return v.empty() ? -1L : v[0];
    };
    auto maximized = [&] {
        return o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") &&
               o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
    };
    // Configure events for the surface until the condition holds on the last one.
    auto configured = [&](const std::function<bool(const Rect&)>& fits) -> std::optional<Rect> {
        auto e = wait_for(*backend, [&](const Event& e) {
            return e.kind == EventKind::Configure && e.surface == id && fits(e.rect);
        });
        return e ? std::optional<Rect>(e->rect) : std::nullopt;
    };

    backend->set_show_state(id, ShowState::Normal, true);
    auto placed = configured([](const Rect& r) { return r.top > 0; });
    ASSERT_TRUE(placed) << "the window manager placed the window below its title bar";
    EXPECT_EQ(placed->width(), 320);
    EXPECT_EQ(placed->height(), 200);
    Window child;
    int x = -1, y = -1;
    XTranslateCoordinates(o.display(), w, o.root(), 0, 0, &x, &y, &child);
    EXPECT_EQ((Point{placed->left, placed->top}), (Point{x, y})) << "screen coordinates";
    EXPECT_TRUE(eventually([&] { return wm_state() == NormalState; }));

    backend->set_show_state(id, ShowState::Maximized, true);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() > 320; }));
    EXPECT_TRUE(eventually(maximized));

    backend->set_show_state(id, ShowState::Normal, true);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() == 320; }));
    EXPECT_TRUE(eventually([&] { return !maximized(); }));

    backend->set_show_state(id, ShowState::Minimized, false);
    backend->flush();
    EXPECT_TRUE(eventually([&] { return wm_state() == IconicState; }));

    backend->set_show_state(id, ShowState::Normal, true);
    backend->flush();
    EXPECT_TRUE(eventually([&] { return wm_state() == NormalState; }));
    EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsViewable; }));

    // Maximised from the desktop, as a taskbar does it; asking for normal undoes it.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = o.atom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(o.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    e.xclient.data.l[2] = static_cast<long>(o.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    e.xclient.data.l[3] = 2;  // from a pager
    XSendEvent(o.display(), o.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(o.display());
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() > 320; }));
    EXPECT_TRUE(eventually(maximized));
    wait_for(
        *backend, [](const Event&) { return false; }, 200);  // the state notices
    backend->set_show_state(id, ShowState::Normal, true);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() == 320; }));

    backend->set_show_state(id, ShowState::Hidden, false);
    backend->flush();
    EXPECT_TRUE(eventually([&] { return wm_state() == -1 || wm_state() == WithdrawnState; }));
    EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }));
}

// Each of these has its own server, which it takes down.
TEST(X11BackendFaults, LostServerIsReportedOnceAndQuietly) {
    REQUIRE_PROGRAMS("Xvfb");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    setenv("DISPLAY", server.display_name().c_str(), 1);
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    SurfaceParams params;
    params.rect = {0, 0, 100, 100};
    SurfaceId id = backend->create_surface(params);
    backend->set_show_state(id, ShowState::Normal, true);
    backend->flush();

    server.kill_server();
    auto lost = wait_for(*backend, kind_is(EventKind::DisplayLost), 1000);
    ASSERT_TRUE(lost) << "the loss is reported within a second";
    EXPECT_NE(lost->text.find("'" + server.display_name() + "'"), std::string::npos) << lost->text;
    EXPECT_EQ(lost->text.find('\n'), std::string::npos);

    // Afterwards: nothing more to read, nothing to wake for, calls are harmless.
    Event e;
    EXPECT_FALSE(backend->next_event(e));
    EXPECT_FALSE(display::wait_for_events(*backend, 50))
        << "a dead connection must not keep waking the loop";
    EXPECT_EQ(backend->create_surface(params), 0u);
    backend->set_title(id, "still here");
    EXPECT_FALSE(backend->grab_input(id));
    backend->flush();
    backend.reset();
}

TEST(X11BackendFaults, NoDisplayIsAOneLineErrorNamingIt) {
    const std::string unused = x11_test::unused_display_name();
    struct Case {
        const char* display;  // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {unused.c_str(), "cannot open display '" + unused + "'"},
        {nullptr, "cannot open an X display: DISPLAY is not set"},
        {"", "cannot open an X display: DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        std::string error;
        EXPECT_EQ(x11::open_x11_backend(error), nullptr);
        EXPECT_EQ(error, c.expected);
    }
}

}  // namespace

namespace {

// Startup notification messages as a launcher on the root window hears them:
// the pieces of each sending window joined up to their closing nul.
class StartupListener {
  public:
    explicit StartupListener(Display* display) : m_display(display) {
        XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        m_begin = XInternAtom(m_display, "_NET_STARTUP_INFO_BEGIN", False);
        m_more = XInternAtom(m_display, "_NET_STARTUP_INFO", False);
        XSync(m_display, False);
    }
    // The messages completed by now, in the order they completed.
    std::vector<std::string> take() {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type != ClientMessage || e.xclient.format != 8) continue;
            if (e.xclient.message_type != m_begin && e.xclient.message_type != m_more) continue;
            std::string& partial = m_partial[e.xclient.window];
            if (e.xclient.message_type == m_begin) partial.clear();
            const char* b = e.xclient.data.b;
            const char* nul = static_cast<const char*>(std::memchr(b, '\0', 20));
            partial.append(b, nul ? static_cast<std::size_t>(nul - b) : 20);
            if (nul) {
                m_done.push_back(partial);
                m_partial.erase(e.xclient.window);
            }
        }
        return std::exchange(m_done, {});
    }

  private:
    Display* m_display;
    Atom m_begin = None, m_more = None;
    std::map<Window, std::string> m_partial;
    std::vector<std::string> m_done;
};

}  // namespace

// The launcher's id is taken from the environment when the back end opens,
// named on the frame, and given back with "remove" once the frame is painted,
// not before. A child started after the open inherits neither variable.
TEST_F(X11Backend, StartupNotificationEndsAtTheFramesFirstPaint) {
    m_backend.reset();
    const std::string id = "launcher 7\\x_TIME1234";
    setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    setenv("XDG_ACTIVATION_TOKEN", "token-for-wayland", 1);
    std::string error;
    m_backend = x11::open_x11_backend(error);
    ASSERT_NE(m_backend, nullptr) << error;
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    const int child =
        std::system("test -z \"${DESKTOP_STARTUP_ID+set}${XDG_ACTIVATION_TOKEN+set}\"");
    EXPECT_EQ(child, 0) << "a child still sees the launcher's id";

    StartupListener listener(m_observer->display());
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "frame");
    // Painted before it is shown, nothing of it stays on the screen.
    Painter* p = m_backend->begin_paint(frame, {0, 0, 300, 200});
    if (p) m_backend->end_paint(frame);
    m_backend->flush();
    sync();
    EXPECT_EQ(listener.take(), std::vector<std::string>{}) << "up before the frame was shown";
    show(frame);
    sync();
    EXPECT_EQ(m_observer->text(window(frame), m_observer->atom("_NET_STARTUP_ID"),
                               m_observer->atom("UTF8_STRING")),
              id);
    EXPECT_EQ(listener.take(), std::vector<std::string>{}) << "up before anything is painted";

    p = m_backend->begin_paint(frame, {0, 0, 300, 200});
    ASSERT_NE(p, nullptr);
    p->fill_rect({0, 0, 300, 200}, colour::Window);
    m_backend->end_paint(frame);
    m_backend->flush();
    sync();
    EXPECT_EQ(listener.take(), std::vector<std::string>{"remove: ID=launcher\\ 7\\\\x_TIME1234"});

    // Said once: later paints and windows send nothing.
    SurfaceId box = make(SurfaceRole::Dialog, {0, 0, 200, 100}, frame, "box");
    show(box);
    p = m_backend->begin_paint(frame, {0, 0, 300, 200});
    ASSERT_NE(p, nullptr);
    m_backend->end_paint(frame);
    m_backend->flush();
    sync();
    EXPECT_EQ(listener.take(), std::vector<std::string>{});
    EXPECT_EQ(m_observer->text(window(box), m_observer->atom("_NET_STARTUP_ID"),
                               m_observer->atom("UTF8_STRING")),
              std::nullopt);
}

// Started minimised, the frame is up when it is mapped: nothing is painted
// until the user restores it, and the launcher should not wait for that.
TEST_F(X11Backend, AFrameStartedMinimisedEndsTheLaunchAsItMaps) {
    m_backend.reset();
    setenv("DESKTOP_STARTUP_ID", "launcher-8_TIME99", 1);
    std::string error;
    m_backend = x11::open_x11_backend(error);
    ASSERT_NE(m_backend, nullptr) << error;
    StartupListener listener(m_observer->display());
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "frame");
    m_backend->set_show_state(frame, ShowState::Minimized, false);
    m_backend->flush();
    sync();
    EXPECT_EQ(listener.take(), std::vector<std::string>{"remove: ID=launcher-8_TIME99"});
}
