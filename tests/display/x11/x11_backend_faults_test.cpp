// The X11 back end when the server reports an error, goes away or is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "x11_backend_test.h"

namespace x11_backend_test {
namespace {

// Breaks the back end's link to its server in three ways: a window destroyed by another client, a
// server killed mid-run, and a display that cannot be opened. The first uses the fixture's running
// back end and observer; the others are plain tests that set DISPLAY themselves before opening a
// back end. What is checked is the text on stderr, in the DisplayLost event or in the error
// string, and that later calls still return.
TEST_F(X11Backend, ProtocolErrorIsReportedAndTheRunGoesOn) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "victim");
    sync();
    Observer& o = *m_observer;
    XDestroyWindow(o.display(), window(id));
    XSync(o.display(), False);

    ::testing::internal::CaptureStderr();
    // The server no longer has this window, so the request fails there. X errors come back
    // asynchronously, so nothing is printed until a later round trip reads the reply.
    m_backend->set_title(id, "gone");
    SurfaceId menu = make(SurfaceRole::PopupMenu, {0, 0, 50, 50});
    show(menu);  // a round trip: the error has come back by now
    bool grabbed = m_backend->grab_input(menu);
    m_backend->release_input();
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("X error"), std::string::npos) << printed;
    EXPECT_NE(printed.find("BadWindow"), std::string::npos) << printed;
    // Takes each newline-ended piece in turn, so a message split over two lines fails on its
    // second line.
    for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_NE(printed.substr(at, end - at).find("X error: BadWindow"), std::string::npos)
            << "one line for each error: " << printed;
    EXPECT_TRUE(grabbed) << "the connection still works";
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
    // wait_for has already taken the DisplayLost event, so a second one here would mean the loss
    // was reported twice.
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
    // Must outlive the cases, as the first row keeps a pointer into this string.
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
        // setenv needs a real string, so the null row removes the variable instead.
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
}  // namespace x11_backend_test
