// The real application started as a launcher starts it with startup
// notification: the launcher's "new" on the root window first, then the
// program with DESKTOP_STARTUP_ID; the application's "remove" has to come once
// its frame shows its menu bar, and the frame names the launch.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "required.h"
#include "x_server.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using x11_test::XServer;

// A launcher's end of the protocol: sends messages in 20-byte pieces from a
// window of its own and joins up those it hears on the root window.
class Launcher {
  public:
    explicit Launcher(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
        if (!m_display) return;
        m_root = DefaultRootWindow(m_display);
        m_begin = XInternAtom(m_display, "_NET_STARTUP_INFO_BEGIN", False);
        m_more = XInternAtom(m_display, "_NET_STARTUP_INFO", False);
        XSelectInput(m_display, m_root, PropertyChangeMask | SubstructureNotifyMask);
        m_sender = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
    }
    ~Launcher() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    void send(const std::string& message) {
        std::string whole = message + '\0';
        for (std::size_t at = 0; at < whole.size(); at += 20) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = m_sender;
            e.xclient.message_type = at == 0 ? m_begin : m_more;
            e.xclient.format = 8;
            std::memcpy(e.xclient.data.b, whole.data() + at,
                        std::min<std::size_t>(20, whole.size() - at));
            XSendEvent(m_display, m_root, False, PropertyChangeMask, &e);
        }
        XFlush(m_display);
    }

    // The next message another client completes, and when; the last time a
    // top-level window was mapped before it.
    struct Heard {
        std::string text;
        Window sender;
        Clock::time_point at;
        std::optional<Clock::time_point> last_map;
    };
    std::optional<Heard> next(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == MapNotify) m_last_map = Clock::now();
                if (e.type != ClientMessage || e.xclient.format != 8 ||
                    e.xclient.window == m_sender ||
                    (e.xclient.message_type != m_begin && e.xclient.message_type != m_more))
                    continue;
                std::string& partial = m_partial[e.xclient.window];
                if (e.xclient.message_type == m_begin) partial.clear();
                const char* nul = static_cast<const char*>(std::memchr(e.xclient.data.b, '\0', 20));
                partial.append(e.xclient.data.b,
                               nul ? static_cast<std::size_t>(nul - e.xclient.data.b) : 20);
                if (nul) {
                    Heard heard{partial, e.xclient.window, Clock::now(), m_last_map};
                    m_partial.erase(e.xclient.window);
                    return heard;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }

    // The window, anywhere under the root, whose _NET_STARTUP_ID is id.
    Window window_of_launch(const std::string& id) { return search(m_root, id); }

    // Whether two windows were made by the same client: the server gives
    // each client its own range of ids, the same size for all (Xlib keeps the
    // mask of the range where Xlibint.h calls it resource_mask).
    bool same_client(Window a, Window b) const {
        const XID mask = ~reinterpret_cast<_XPrivDisplay>(m_display)->private4;
        return (a & mask) == (b & mask);
    }

  private:
    Window search(Window w, const std::string& id) {
        const Atom property = XInternAtom(m_display, "_NET_STARTUP_ID", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool match = false;
        if (XGetWindowProperty(m_display, w, property, 0, 1024, False, utf8, &type, &format, &n,
                               &after, &data) == Success &&
            data)
            match = std::string(reinterpret_cast<char*>(data), n) == id;
        if (data) XFree(data);
        if (match) return w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(m_display, w, &root, &parent, &children, &count))
            for (unsigned i = 0; i < count && !found; ++i) found = search(children[i], id);
        if (children) XFree(children);
        return found;
    }

    Display* m_display;
    Window m_root = 0, m_sender = 0;
    Atom m_begin = 0, m_more = 0;
    std::map<Window, std::string> m_partial;
    std::optional<Clock::time_point> m_last_map;
};

// Pixels darker than mid-grey in the window's top rows: the menu bar's text.
int dark_pixels_at_top(Display* display, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a) || a.width < 2) return -1;
    const int rows = std::min(a.height, 20);
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    if (!image) return -1;
    int dark = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            if (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 0x80) ++dark;
        }
    XDestroyImage(image);
    return dark;
}

TEST(ApplicationStartup, TheLaunchEndsOnceTheFrameIsPaintedAndTheFrameNamesIt) {
    REQUIRE_PROGRAMS("Xvfb", "openbox");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.start_window_manager(error)) << error;
    Launcher launcher(server.display_name());
    ASSERT_NE(launcher.display(), nullptr);

    const std::string id = "test-launcher-1-quorlin_TIME42";
    launcher.send("new: ID=" + id + " NAME=Quorlin\\ Example SCREEN=0 BIN=quorlin-example");
    const auto launched = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", server.display_name().c_str(), 1);
        setenv("QUORLIN_BACKEND", "x11", 1);
        setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
        execl(QUORLIN_EXAMPLE_BINARY, QUORLIN_EXAMPLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    // The window manager may end the launch too when the frame maps (openbox
    // does); what counts is what the application says.
    std::optional<Launcher::Heard> heard;
    Window frame = 0;
    while (!heard) {
        auto next = launcher.next(10000);
        ASSERT_TRUE(next) << "the application never said it was up";
        frame = launcher.window_of_launch(id);
        ASSERT_NE(frame, 0u) << "heard '" << next->text
                             << "' and no window carries _NET_STARTUP_ID";
        if (launcher.same_client(next->sender, frame)) heard = next;
    }
    EXPECT_EQ(heard->text, "remove: ID=" + id);
    // The drawing went to the server before the message, so it is there now.
    EXPECT_GT(dark_pixels_at_top(launcher.display(), frame), 0)
        << "said up before the menu bar showed";
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0;
    };
    std::printf("launch to remove %.1f ms", ms(heard->at - launched));
    if (heard->last_map)
        std::printf(", last map to remove %.1f ms", ms(heard->at - *heard->last_map));
    std::printf("\n");
    for (auto more = launcher.next(300); more; more = launcher.next(300))
        EXPECT_FALSE(launcher.same_client(more->sender, frame)) << "said more: " << more->text;

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace
