// The X11 back end's part in startup notification: a launcher's launch ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "x11_backend_test.h"

namespace x11_backend_test {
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

}  // namespace
}  // namespace x11_backend_test
