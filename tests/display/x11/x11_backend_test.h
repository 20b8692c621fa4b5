/*
 * Tests drive the back end through m_backend and check it through m_observer, a separate
 * connection to the same Xvfb, so they read what the server holds rather than what the back end
 * believes. Requests on one connection have no fixed order against reads on the other, so a test
 * calls sync() or show() before it looks, or polls with eventually(). The server lives for the
 * whole suite; back end and observer are opened afresh for each test.
 */
#pragma once

// What the tests of the X11 back end on a real X server share: a second
// client that reads back what the back end told the server, and the fixture
// with one Xvfb for its suite and a back end open on it.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_events.h"
#include "display/colours.h"
#include "display/x11/x11_backend.h"
#include "required.h"
#include "x11_xlib.h"  // Xlib without the macros that clash with EventKind
#include "x_server.h"

namespace x11_backend_test {

using namespace display;
using x11_test::XServer;
using Clock = std::chrono::steady_clock;

// 1500 ms becomes 1 s and 500,000,000 ns, since nanosleep refuses a nanosecond part of a full
// second or more.
inline void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

using test_support::kind_is;
using test_support::wait_for;

// The condition is tried before the clock, so one that already holds costs no sleep and even a
// timeout of 0 tries it once. Nothing here handles the back end's events; a condition that depends
// on them has to do so itself.
inline bool eventually(const std::function<bool()>& condition, int timeout_ms = 2000) {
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
    // A failed open leaves m_display null, and the other methods use it unchecked, so the fixture
    // asserts display() first.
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
        // A property that exists with another type comes back with its real format and no items,
        // so in format 8 it reads as an empty string and not as nullopt.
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
        // All bits set lies outside the 24-bit mask below, so a failed read cannot pass for a
        // colour.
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
        // With an empty event mask the server delivers the event to the client that created w,
        // whatever events that client selected.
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
        // The length counts 32-bit units, so up to 4 MiB are read; anything beyond that is left
        // out, as after is not looked at.
        if (XGetWindowProperty(m_display, w, property, 0, 1 << 20, False, type, &actual, &format,
                               &count, &after, &data) != Success ||
            actual == None) {
            if (data) XFree(data);
            return std::nullopt;
        }
        Raw raw;
        raw.format = format;
        if (format == 8) raw.bytes.assign(data, data + count);
        // Xlib hands format 32 over as C longs, 8 bytes each on 64-bit Linux, so the cast is to
        // long and not to a 32-bit type.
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
    // A failed start is only noted in s_error here; SetUp() reports it in each test.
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
        // Comes before the null check because a missing Xvfb also leaves s_server null, with no
        // error text to show.
        REQUIRE_PROGRAMS("Xvfb");
        ASSERT_NE(s_server, nullptr) << s_error;
        // open_x11_backend() is given no display name, so DISPLAY has to name the suite's server
        // before the call.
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
        // On a timeout the assertion below ends only this helper; the calling test carries on with
        // the failure recorded.
        m_backend->set_show_state(id, ShowState::Normal, true);
        ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::Expose, id))) << "never exposed";
    }

    static inline XServer* s_server = nullptr;
    static inline std::string s_error;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<Observer> m_observer;
};

}  // namespace x11_backend_test
