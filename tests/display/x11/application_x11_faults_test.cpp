// The real quorlin-example where the display fails it: lost, unreachable,
// cut while opening, or silent.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "application_x11_test.h"
#include "required.h"
#include "x_server.h"

namespace x11_app_test {
namespace {

TEST(ApplicationFaults, LostDisplayEndsTheRunWithOneLine) {
    REQUIRE_TOOLS();
    AppSession app;
    std::string error;
    ASSERT_TRUE(app.start(false, error)) << error;
    ASSERT_TRUE(app.wait_window(title_property));
    app.server().kill_server();
    auto status = app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running without its display";
    EXPECT_NE(*status, 0);
    EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
    EXPECT_NE(app.errors().find("'" + app.server().display_name() + "'"), std::string::npos)
        << app.errors();
}

TEST(ApplicationFaults, UnreachableDisplayEndsAtOnceNamingIt) {
    REQUIRE_PROGRAMS("Xvfb");
    AppSession app;
    std::string error;
    const std::string display = x11_test::unused_display_name();
    ASSERT_TRUE(app.launch(display, error)) << error;
    auto status = app.wait_exit(5000);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
    EXPECT_NE(app.errors().find("'" + display + "'"), std::string::npos) << app.errors();
}

// Chosen as a desktop would choose, Wayland first: a compositor that is not
// there, or one that takes the connection and never answers (given up on in
// bounded time), is named, and X11 used instead.
TEST(ApplicationFaults, ACompositorThatDoesNotAnswerIsNamedWhenX11IsUsedInstead) {
    REQUIRE_TOOLS();
    const fs::path runtime =
        fs::temp_directory_path() / ("quorlin-silent-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (runtime / "wayland-silent").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    struct Case {
        const char* socket;
        const char* said;
    };
    for (const Case& c : {Case{"quorlin-no-such-compositor", "'quorlin-no-such-compositor'"},
                          Case{"wayland-silent",
                               "'wayland-silent': no answer to the first round trip within 5 s"}}) {
        SCOPED_TRACE(c.socket);
        AppSession app;
        std::string error;
        ASSERT_TRUE(app.server().start(error)) << error;
        AppSession::Launch how;
        how.env = {"QUORLIN_BACKEND=", std::string("WAYLAND_DISPLAY=") + c.socket,
                   "XDG_RUNTIME_DIR=" + runtime.string()};
        ASSERT_TRUE(app.launch(app.server().display_name(), how, error)) << error;
        auto frame = app.wait_window(title_property, 10000);
        ASSERT_TRUE(frame) << "no frame came up on X11";
        app.tool("xdotool windowclose " + *frame);
        auto status = app.wait_exit(5000);
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(*status, 0);
        const std::string said = app.errors();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("; using X11 instead"), std::string::npos) << said;
    }
    ::close(listener);
    fs::remove_all(runtime);
}

TEST(ApplicationFaults, ClosedStandardDescriptorsAreNotTakenByTheConnection) {
    REQUIRE_TOOLS();
    // A malformed configuration makes fontconfig warn on standard error as the
    // font opens; were descriptor 2 the X connection, the warning would go into it.
    fs::path config = fs::temp_directory_path() / ("quorlin-fonts-" + std::to_string(getpid()));
    std::ofstream(config) << "<fontconfig><this is not xml";
    const std::vector<std::vector<int>> cases = {{2}, {0, 1, 2}, {0}};
    for (const std::vector<int>& closed : cases) {
        SCOPED_TRACE("closed: " + ::testing::PrintToString(closed));
        AppSession app;
        std::string error;
        ASSERT_TRUE(app.server().start(error)) << error;
        AppSession::Launch how;
        how.closed = closed;
        how.env = {"FONTCONFIG_FILE=" + config.string()};
        ASSERT_TRUE(app.launch(app.server().display_name(), how, error)) << error;
        auto frame = app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no frame came up";
        for (int fd : closed) EXPECT_EQ(app.descriptor_target(fd), "/dev/null") << fd;
        app.tool("xdotool windowclose " + *frame);
        auto status = app.wait_exit(5000);
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(*status, 0);
    }
    fs::remove(config);
}

// Stands between a client and the server on a display of its own, and cuts
// the connection once the server's setup reply and then `extra` more bytes
// have gone to the client: the client is then inside XOpenDisplay, waiting
// for the replies it asks for straight after the setup. Given the major
// opcode of a request, it relays everything until the client sends one, and
// then keeps the connection open relaying nothing more: a server that has
// stopped answering at that request.
class CuttingProxy {
  public:
    CuttingProxy(const std::string& server_display, std::size_t extra, int hold_at = -1)
        : m_extra(extra), m_hold_at(hold_at) {
        m_server_path = "/tmp/.X11-unix/X" + server_display.substr(1);
        m_listen = x11_test::listen_on_fake_display(m_display, m_path);
        if (m_listen < 0) return;
        m_thread = std::thread([this] { relay(); });
    }
    ~CuttingProxy() {
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_held) ::close(fd);
        if (m_listen >= 0) ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    bool listening() const { return m_listen >= 0; }
    const std::string& display_name() const { return m_display; }
    bool cut() const { return m_cut; }

  private:
    static sockaddr_un address(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        return a;
    }

    void relay() {
        pollfd wait{m_listen, POLLIN, 0};
        if (poll(&wait, 1, 10'000) <= 0) return;
        int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = address(m_server_path);
        if (client < 0 || server < 0 ||
            connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (client >= 0) ::close(client);
            if (server >= 0) ::close(server);
            return;
        }
        std::string to_client;  // what the server has said, up to the cut
        std::size_t allowed = SIZE_MAX;
        bool big_endian = false;
        bool first = true;
        std::string from_client;
        std::size_t next_request = 0;  // where the client's next request starts
        for (;;) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 10'000) <= 0) break;
            char buffer[4096];
            if (p[0].revents) {
                ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                if (first) big_endian = buffer[0] == 'B';
                first = false;
                from_client.append(buffer, static_cast<std::size_t>(n));
                if (m_hold_at >= 0 && holds(from_client, next_request, big_endian)) {
                    m_cut = true;
                    m_held = {client, server};
                    return;
                }
                if (write(server, buffer, static_cast<std::size_t>(n)) != n) break;
            }
            if (p[1].revents) {
                ssize_t n = read(server, buffer, sizeof buffer);
                if (n <= 0) break;
                to_client.append(buffer, static_cast<std::size_t>(n));
                if (m_hold_at < 0 && allowed == SIZE_MAX && to_client.size() >= 8) {
                    auto byte = [&](int i) { return static_cast<unsigned char>(to_client[i]); };
                    std::size_t words =
                        big_endian ? byte(6) << 8 | byte(7) : byte(7) << 8 | byte(6);
                    allowed = 8 + 4 * words + m_extra;
                }
                std::size_t sent = to_client.size() - static_cast<std::size_t>(n);
                std::size_t now = std::min(to_client.size(), allowed) - std::min(sent, allowed);
                if (now > 0 && write(client, to_client.data() + sent, now) != ssize_t(now)) break;
                if (to_client.size() >= allowed) {
                    m_cut = true;
                    break;
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    // Whether a request of the opcode held at has come, walking the requests
    // from `next` (the setup request first).
    bool holds(const std::string& stream, std::size_t& next, bool big_endian) const {
        auto u16 = [&](std::size_t at) {
            const auto a = static_cast<unsigned char>(stream[at]);
            const auto b = static_cast<unsigned char>(stream[at + 1]);
            return static_cast<std::size_t>(big_endian ? a << 8 | b : b << 8 | a);
        };
        auto pad = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
        if (next == 0) {
            if (stream.size() < 12) return false;
            next = 12 + pad(u16(6)) + pad(u16(8));
        }
        while (next + 4 <= stream.size()) {
            if (static_cast<unsigned char>(stream[next]) == m_hold_at) return true;
            const std::size_t words = u16(next + 2);
            if (words == 0) return false;  // a big request: not among the first
            next += 4 * words;
        }
        return false;
    }

    std::size_t m_extra;
    int m_hold_at;
    std::vector<int> m_held;
    std::string m_server_path;
    std::string m_display;
    std::string m_path;
    int m_listen = -1;
    std::thread m_thread;
    std::atomic<bool> m_cut = false;
};

TEST(ApplicationFaults, ConnectionCutWhileOpeningEndsWithOneLineNamingTheDisplay) {
    REQUIRE_PROGRAMS("Xvfb");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // Cut right after the setup reply, inside the first reply, and after it.
    for (std::size_t extra : {0, 12, 32}) {
        SCOPED_TRACE("bytes after the setup reply: " + std::to_string(extra));
        CuttingProxy proxy(server.display_name(), extra);
        ASSERT_TRUE(proxy.listening());
        AppSession app;
        ASSERT_TRUE(app.launch(proxy.display_name(), error)) << error;
        auto status = app.wait_exit(5000);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(proxy.cut()) << "the client never got as far as the cut";
        EXPECT_NE(*status, 0);
        EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
        EXPECT_NE(app.errors().find("'" + proxy.display_name() + "'"), std::string::npos)
            << app.errors();
    }
}

// A display whose socket takes the connection and never says a word: it is
// listening, and nothing accepts.
class SilentDisplay {
  public:
    SilentDisplay() { m_listen = x11_test::listen_on_fake_display(m_name, m_path); }
    ~SilentDisplay() {
        if (m_listen >= 0) ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    bool listening() const { return m_listen >= 0; }
    const std::string& display_name() const { return m_name; }

  private:
    std::string m_name, m_path;
    int m_listen = -1;
};

// One line naming the display and the wait it gave up on, a failure status
// and no signal, well within the bound plus the time to start.
void expect_bounded_end(AppSession& app, const std::string& display, const std::string& wait) {
    auto status = app.wait_exit(9000);
    ASSERT_TRUE(status) << "still waiting on " << display << " after 9 s";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
    EXPECT_NE(app.errors().find("'" + display + "'"), std::string::npos) << app.errors();
    EXPECT_NE(app.errors().find(wait + " within 5 s"), std::string::npos) << app.errors();
}

TEST(ApplicationFaults, ADisplayThatAcceptsAndNeverAnswersEndsInBoundedTime) {
    for (const char* backend : {"x11", ""}) {
        SCOPED_TRACE(std::string("QUORLIN_BACKEND=") + backend);
        SilentDisplay silent;
        ASSERT_TRUE(silent.listening());
        AppSession app;
        AppSession::Launch how;
        how.env = {std::string("QUORLIN_BACKEND=") + backend, "WAYLAND_DISPLAY="};
        std::string error;
        ASSERT_TRUE(app.launch(silent.display_name(), how, error)) << error;
        expect_bounded_end(app, silent.display_name(), "no answer to the connection set-up");
    }
}

// Past the setup, a server that stops answering at a request of ours.
TEST(ApplicationFaults, AServerThatStopsAnsweringWhileWeStartEndsInBoundedTime) {
    REQUIRE_PROGRAMS("Xvfb");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    struct Case {
        int opcode;
        const char* wait;
    };
    // QueryExtension (98) is asked inside the opening; InternAtom (16) is ours after it.
    for (const Case& c : {Case{98, "no answer to the connection set-up"},
                          Case{16, "no answer to the first round trip"}}) {
        SCOPED_TRACE(c.wait);
        CuttingProxy proxy(server.display_name(), 0, c.opcode);
        ASSERT_TRUE(proxy.listening());
        AppSession app;
        ASSERT_TRUE(app.launch(proxy.display_name(), error)) << error;
        expect_bounded_end(app, proxy.display_name(), c.wait);
        EXPECT_TRUE(proxy.cut()) << "the client never sent request " << c.opcode;
    }
}

}  // namespace
}  // namespace x11_app_test
