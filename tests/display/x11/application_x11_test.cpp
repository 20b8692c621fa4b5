// The real quorlin-example on Xvfb with openbox, driven from outside with
// xdotool and read back with xprop, xwininfo and import, as a user's desktop
// would see it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "required.h"
#include "session_signals.h"
#include "x_server.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using x11_test::XServer;

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// The integer that follows label in text, -1 when there is none.
int number_after(const std::string& text, const std::string& label) {
    std::size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + label.size());
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool override_redirect = false;
};

// The application on its own server, with the window manager where asked.
class AppSession {
  public:
    ~AppSession() { stop(); }

    bool start(bool window_manager, std::string& error) {
        if (!m_server.start(error)) return false;
        if (window_manager && !m_server.start_window_manager(error)) return false;
        return launch(m_server.display_name(), error);
    }

    // How the application is started, beyond the display it is given.
    struct Launch {
        std::vector<int> closed;       // standard descriptors closed, as `2>&-` leaves them
        std::vector<std::string> env;  // NAME=value settings
    };

    bool launch(const std::string& display, std::string& error) {
        return launch(display, Launch{}, error);
    }

    bool launch(const std::string& display, const Launch& how, std::string& error) {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(err[1], 2);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            for (int fd : how.closed) ::close(fd);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QUORLIN_BACKEND", "x11", 1);
            unsetenv("QUORLIN_SHOW_WINDOW");
            for (const std::string& e : how.env) putenv(const_cast<char*>(e.c_str()));
            for (const auto& [name, value] : m_environment) setenv(name.c_str(), value.c_str(), 1);
            execl(QUORLIN_EXAMPLE_BINARY, QUORLIN_EXAMPLE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(err[1]);
        m_stderr = err[0];
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        return m_pid > 0 && m_pidfd >= 0;
    }

    // The exit status once the process has ended within timeout_ms.
    std::optional<int> wait_exit(int timeout_ms) {
        if (m_status) return m_status;
        pollfd p{m_pidfd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_stderr, buffer, sizeof buffer)) > 0)
            m_errors.append(buffer, static_cast<std::size_t>(n));
        return m_status;
    }
    const std::string& errors() const { return m_errors; }

    // Runs an X tool against this server and returns what it printed.
    std::string tool(const std::string& command) const {
        // Bounded: a tool stuck on a wedged server fails the test instead of hanging it.
        std::string line =
            "DISPLAY=" + m_server.display_name() + " timeout 10 " + command + " 2>/dev/null";
        std::string out;
        if (FILE* f = popen(line.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
            pclose(f);
        }
        return out;
    }

    // Our mapped windows, as xdotool finds them by _NET_WM_PID.
    std::vector<std::string> visible_windows() const {
        std::istringstream lines(
            tool("xdotool search --onlyvisible --pid " + std::to_string(pid_for_search())));
        std::vector<std::string> ids;
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    }

    // Waits for a mapped window of ours whose xprop output contains text.
    std::optional<std::string> wait_window(const std::string& text, int timeout_ms = 5000) {
        for (int waited = 0; waited <= timeout_ms; waited += 50) {
            for (const std::string& id : visible_windows())
                if (tool("xprop -id " + id).find(text) != std::string::npos) return id;
            pause_ms(50);
        }
        return std::nullopt;
    }

    Geometry geometry(const std::string& id) const {
        std::string info = tool("xwininfo -id " + id);
        Geometry g;
        auto number = [&](const std::string& label) { return number_after(info, label + ":"); };
        g.x = number("Absolute upper-left X");
        g.y = number("Absolute upper-left Y");
        g.width = number("Width");
        g.height = number("Height");
        g.viewable = info.find("Map State: IsViewable") != std::string::npos;
        g.override_redirect = info.find("Override Redirect State: yes") != std::string::npos;
        return g;
    }

    std::string parent(const std::string& id) const {
        std::string tree = tool("xwininfo -tree -id " + id);
        const std::string label = "Parent window id: ";
        std::size_t at = tree.find(label);
        if (at == std::string::npos) return {};
        at += label.size();
        return tree.substr(at, tree.find_first_of(" \n", at) - at);
    }

    void screenshot(const std::string& name) const {
        fs::path dir = fs::path(QUORLIN_SCREENSHOT_DIR);
        fs::create_directories(dir);
        tool("import -window root " + (dir / (name + ".png")).string());
    }

    // CPU time the process has used, in clock ticks.
    long cpu_ticks() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string s; fields >> s;) f.push_back(s);
        return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
    }

    // Where the process's descriptor fd leads, empty when it is closed.
    std::string descriptor_target(int fd) const {
        std::error_code ec;
        fs::path target =
            fs::read_symlink("/proc/" + std::to_string(m_pid) + "/fd/" + std::to_string(fd), ec);
        return ec ? std::string() : target.string();
    }

    XServer& server() { return m_server; }
    pid_t pid() const { return m_pid; }
    // For the next launch.
    void set_environment(const std::string& name, const std::string& value) {
        m_environment.emplace_back(name, value);
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_pidfd >= 0) ::close(m_pidfd);
        if (m_stderr >= 0) ::close(m_stderr);
        m_pidfd = m_stderr = -1;
        m_server.stop();
    }

  private:
    pid_t pid_for_search() const { return m_pid; }

    XServer m_server;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stderr = -1;
    std::optional<int> m_status;
    std::string m_errors;
    std::vector<std::pair<std::string, std::string>> m_environment;
};

#define REQUIRE_TOOLS() \
    REQUIRE_PROGRAMS("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import")

constexpr const char* title_property = "_NET_WM_NAME(UTF8_STRING) = \"Quorlin Example\"";

class Application : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_TOOLS();
        std::string error;
        ASSERT_TRUE(m_app.start(true, error)) << error;
        auto frame = m_app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no window titled Quorlin Example";
        m_frame = *frame;
    }
    void click(int x, int y, int button = 1) {
        // Moved and clicked in one instant, faster than a hand: events then
        // arrive in bursts, which is what shook out events left in Xlib's queue.
        m_app.tool("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                   " click " + std::to_string(button));
    }
    void key(const std::string& keys) { m_app.tool("xdotool key --clearmodifiers " + keys); }

    AppSession m_app;
    std::string m_frame;
};

TEST_F(Application, StartsAsOneTitledWindowAtItsDefaultSizeAndIdles) {
    std::string props = m_app.tool("xprop -id " + m_frame);
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Quorlin Example\""), std::string::npos) << props;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"quorlin-example\", \"Quorlin-example\""),
              std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"),
              std::string::npos);
    EXPECT_NE(props.find("WM_DELETE_WINDOW, _NET_WM_PING"), std::string::npos);
    EXPECT_NE(props.find("_NET_WM_ICON(CARDINAL)"), std::string::npos);
    EXPECT_EQ(props.find("program specified location"), std::string::npos)
        << "placement is left to the window manager";
    const int width = number_after(props, "program specified size: ");
    const std::size_t by = props.find(" by ", props.find("program specified size: "));
    ASSERT_GT(width, 0) << props;
    ASSERT_NE(by, std::string::npos);
    Geometry g = m_app.geometry(m_frame);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.width, width);
    EXPECT_EQ(g.height, std::atoi(props.c_str() + by + 4));
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "one top-level window at start";
    m_app.screenshot("frame");

    // Nothing to do: no CPU used, no wake-ups that cost any.
    long before = m_app.cpu_ticks();
    pause_ms(2000);
    long after = m_app.cpu_ticks();
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 1) << "an idle application spends no CPU";
}

struct CloseCase {
    const char* name;
    enum { CloseButton, AltF4, DestroyedByAnotherClient } how;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationClose : public Application, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ApplicationClose, EndsTheRunWithStatusZero) {
    if (GetParam().how == CloseCase::CloseButton) {
        // openbox draws the close button at the right end of the title bar.
        Geometry frame = m_app.geometry(m_app.parent(m_frame));
        Geometry client = m_app.geometry(m_frame);
        ASSERT_GT(client.y, frame.y) << "the window manager put a title bar above the window";
        click(frame.x + frame.width - 11, frame.y + (client.y - frame.y) / 2);
    } else if (GetParam().how == CloseCase::AltF4) {
        m_app.tool("xdotool windowactivate --sync " + m_frame);
        key("alt+F4");
    } else {
        // No close request: the window is simply gone.
        m_app.tool("xdotool windowclose " + m_frame);
    }
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << m_app.errors();
    EXPECT_EQ(m_app.errors(), "") << "a close is no error";
}

INSTANTIATE_TEST_SUITE_P(X11, ApplicationClose,
                         ::testing::Values(CloseCase{"CloseButton", CloseCase::CloseButton},
                                           CloseCase{"AltF4", CloseCase::AltF4},
                                           CloseCase{"DestroyedByAnotherClient",
                                                     CloseCase::DestroyedByAnotherClient}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// The menus and the message box.

// Text pixels of the default colour in each horizontal half of a window.
std::pair<bool, bool> dark_text_in_halves(AppSession& app, const std::string& id) {
    std::string dump = app.tool("import -window " + id + " txt:-");
    Geometry g = app.geometry(id);
    bool top = false, bottom = false;
    std::istringstream lines(dump);
    int w = 0, h = 0, depth_max = 255;  // the header gives the channel range
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3)
            continue;
        int x, y, r, gr, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &gr, &b) != 5) continue;
        const int dark = depth_max / 6;  // well below GrayText
        if (r < dark && gr < dark && b < dark) (y < g.height / 2 ? top : bottom) = true;
    }
    return {top, bottom};
}

// Whether the pixel at (x, y) of a window is white, as the client area is.
bool white_at(AppSession& app, const std::string& id, int x, int y) {
    std::string dump = app.tool("import -window " + id + " -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " txt:-");
    std::istringstream lines(dump);
    int w = 0, h = 0, depth_max = 255;
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3)
            continue;
        int px, py, r, g, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &r, &g, &b) == 5)
            return r == depth_max && g == depth_max && b == depth_max;
    }
    return false;
}

class ApplicationMenus : public Application {
  protected:
    // Opens File and returns its drop-down.
    std::string open_file_menu() {
        Geometry f = m_app.geometry(m_frame);
        click(f.x + 20, f.y + 8);
        auto menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
        EXPECT_TRUE(menu) << "File opened no drop-down";
        return menu.value_or("");
    }
};

TEST_F(ApplicationMenus, FileMenuShowsNewOverExitBothEnabled) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    EXPECT_TRUE(g.override_redirect);
    // Mapped comes before painted; give the paint a moment.
    std::pair<bool, bool> text;
    for (int i = 0; i < 40 && !(text.first && text.second); ++i) {
        text = dark_text_in_halves(m_app, menu);
        if (!(text.first && text.second)) pause_ms(50);
    }
    EXPECT_TRUE(text.first) << "New is drawn in the enabled colour";
    EXPECT_TRUE(text.second) << "Exit is drawn in the enabled colour";
    m_app.screenshot("file-menu");
    key("Escape");
}

TEST_F(ApplicationMenus, NewOpensTheModalBoxThatEnterCloses) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    click(g.x + g.width / 2, g.y + g.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box) << "no window titled menu demo";
    std::string props = m_app.tool("xprop -id " + *box);
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos);
    char frame_hex[32];
    std::snprintf(frame_hex, sizeof frame_hex, "0x%lx", std::stoul(m_frame));
    EXPECT_NE(props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + frame_hex),
              std::string::npos)
        << props;
    auto [text, button] = dark_text_in_halves(m_app, *box);
    EXPECT_TRUE(text) << "the box shows its text";
    EXPECT_TRUE(button) << "and its OK button";
    m_app.screenshot("message-box");

    // The frame does nothing while the box is up.
    Geometry f = m_app.geometry(m_frame);
    click(f.x + 20, f.y + 8);
    pause_ms(300);
    EXPECT_EQ(m_app.visible_windows().size(), 2u) << "a click on the frame opened something";
    key("Return");
    for (int i = 0; i < 100 && m_app.visible_windows().size() != 1; ++i) pause_ms(50);
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "Enter closes the box";
}

TEST_F(ApplicationMenus, RightClickOpensThePopupAtThePointAndEscapeCloses) {
    Geometry f = m_app.geometry(m_frame);
    const int x = f.x + f.width / 2, y = f.y + f.height / 2;
    click(x, y, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "no context menu";
    Geometry g = m_app.geometry(*popup);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    m_app.screenshot("context-menu");
    key("Escape");
    for (int i = 0; i < 100 && m_app.geometry(*popup).viewable; ++i) pause_ms(50);
    EXPECT_FALSE(m_app.geometry(*popup).viewable) << "Escape dismisses the popup";
    // The frame repaints what the popup uncovered.
    const int ux = x - f.x + g.width / 2, uy = y - f.y + g.height / 2;
    bool white = false;
    for (int i = 0; i < 40 && !(white = white_at(m_app, m_frame, ux, uy)); ++i) pause_ms(50);
    EXPECT_TRUE(white) << "the client area under the popup is not white again";
}

TEST_F(ApplicationMenus, KeysTypedFasterThanTheMenusOpenAreAllTaken) {
    m_app.tool("xdotool key --clearmodifiers --delay 0 F10 Down Down Return");
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Exit was not chosen";
    EXPECT_EQ(*status, 0);
}

TEST_F(ApplicationMenus, TheBoxTakesTheKeyboardBackWhenTheWindowManagerGoes) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    click(g.x + g.width / 2, g.y + g.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box);
    // The pointer rests away from the box, where a focus that follows it
    // would send the keys elsewhere.
    m_app.tool("xdotool mousemove --sync 1 1");
    m_app.server().kill_window_manager();
    pause_ms(500);
    key("Return");
    for (int i = 0; i < 60 && m_app.visible_windows().size() != 1; ++i) pause_ms(50);
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "Enter did not reach the box";
}

TEST_F(ApplicationMenus, ADropDownAnotherClientDestroysEndsTheMenuLoop) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    m_app.tool("xdotool windowclose " + menu);
    pause_ms(300);
    // Were the loop still running with the keyboard grabbed, it would eat
    // Alt+F4; the frame takes it and the run ends.
    key("alt+F4");
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the menu loop outlived its drop-down";
    EXPECT_EQ(*status, 0);
}

TEST_F(ApplicationMenus, ARightPressInMenuModeOpensTheContextMenuAtOnce) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    key("Escape");
    for (int i = 0; i < 100 && m_app.geometry(menu).viewable; ++i) pause_ms(50);
    ASSERT_FALSE(m_app.geometry(menu).viewable) << "Escape put the drop-down away";
    Geometry f = m_app.geometry(m_frame);
    const int x = f.x + f.width / 2, y = f.y + f.height / 2;
    click(x, y, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "one right press, no context menu";
    Geometry g = m_app.geometry(*popup);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    key("Escape");
}

// Another client sends F10, Down, Return to the frame, as `xdotool key
// --window` does: were they taken as typed, File > New would open the box.
TEST_F(ApplicationMenus, KeysSentByAnotherClientDoNotDriveTheMenus) {
    Display* d = XOpenDisplay(m_app.server().display_name().c_str());
    ASSERT_NE(d, nullptr);
    const Window frame = std::stoul(m_frame);
    for (KeySym sym : {XK_F10, XK_Down, XK_Return}) {
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.window = frame;
            e.xkey.root = DefaultRootWindow(d);
            e.xkey.x = e.xkey.y = 10;
            e.xkey.keycode = XKeysymToKeycode(d, sym);
            e.xkey.same_screen = True;
            XSendEvent(d, frame, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
    }
    XSync(d, False);
    XCloseDisplay(d);
    // A real press after them: once its menu is up, they have been dealt with.
    Geometry f = m_app.geometry(m_frame);
    click(f.x + f.width / 2, f.y + f.height / 2, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    EXPECT_TRUE(popup) << "the right press opened no context menu";
    for (const std::string& id : m_app.visible_windows())
        EXPECT_EQ(m_app.tool("xprop -id " + id).find("_NET_WM_WINDOW_TYPE_DIALOG"),
                  std::string::npos)
            << "a box opened";
    key("Escape");
}

struct ExitCase {
    const char* name;
    bool from_popup;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationExit : public ApplicationMenus, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ApplicationExit, ExitEndsTheRunWithStatusZero) {
    std::string menu;
    if (GetParam().from_popup) {
        Geometry f = m_app.geometry(m_frame);
        click(f.x + f.width / 2, f.y + f.height / 2, 3);
        menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU").value_or("");
    } else {
        menu = open_file_menu();
    }
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    click(g.x + g.width / 2, g.y + g.height * 3 / 4);
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

INSTANTIATE_TEST_SUITE_P(X11, ApplicationExit,
                         ::testing::Values(ExitCase{"FileMenu", false}, ExitCase{"Popup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop's font settings: an XSETTINGS manager of the test's own
// (xsettingsd) and the resource database on the root window.

// xsettingsd on the test's server, with a configuration the test rewrites.
class SettingsManager {
  public:
    ~SettingsManager() { stop(); }

    bool start(const std::string& display, const std::string& settings, std::string& error) {
        std::string made =
            (std::filesystem::temp_directory_path() / "quorlin-xsettings-XXXXXX").string();
        char* dir = made.data();
        if (!mkdtemp(dir)) {
            error = "mkdtemp failed";
            return false;
        }
        m_dir = dir;
        write(settings);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            const std::string config = m_dir + "/xsettingsd.conf";
            execlp("xsettingsd", "xsettingsd", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it owns the selection that clients look for.
        Display* d = XOpenDisplay(display.c_str());
        if (!d) {
            error = "cannot open " + display;
            return false;
        }
        Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
        bool owned = false;
        for (int i = 0; i < 200 && !(owned = XGetSelectionOwner(d, selection) != None); ++i)
            pause_ms(25);
        XCloseDisplay(d);
        if (!owned) error = "xsettingsd did not take the settings selection";
        return owned;
    }

    // New values, which xsettingsd reads again on SIGHUP.
    void change(const std::string& settings) {
        write(settings);
        if (m_pid > 0) kill(m_pid, SIGHUP);
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!m_dir.empty()) fs::remove_all(m_dir);
        m_dir.clear();
    }

    const std::string& dir() const { return m_dir; }

  private:
    void write(const std::string& settings) {
        std::ofstream(m_dir + "/xsettingsd.conf.new") << settings;
        fs::rename(m_dir + "/xsettingsd.conf.new", m_dir + "/xsettingsd.conf");
    }

    pid_t m_pid = -1;
    std::string m_dir;
};

// Puts a resource database on the root window, as xrdb does.
void set_resources(const std::string& display, const std::string& resources) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XCloseDisplay(d);
}

// The menu bar as it shows: the rows above the client edge, where the face
// colour is the ground, and the colours and places of everything else there.
struct MenuBarStrip {
    int width = 0;
    int height = 0;  // rows down to the first one that is mostly not the face colour
    std::set<std::uint32_t> colours;
    std::vector<int> ink;  // y * width + x of each pixel that is not the face colour
    int ink_height = 0;    // from the highest to the lowest row with ink
};

constexpr std::uint32_t face = 0xF0F0F0, black = 0x000000;

MenuBarStrip menu_bar_strip(AppSession& app, const std::string& id) {
    // The top of the window holds the menu bar at any size these tests set.
    std::istringstream lines(app.tool("import -window " + id + " -crop 100000x120+0+0 txt:-"));
    int w = 0, h = 0, depth_max = 255;
    std::vector<std::uint32_t> pixels;
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3) {
            pixels.assign(static_cast<std::size_t>(w) * h, 0);
            continue;
        }
        int x, y, r, g, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
        if (x < 0 || y < 0 || x >= w || y >= h || depth_max <= 0) continue;
        auto eight = [&](int v) { return static_cast<std::uint32_t>(v * 255 / depth_max); };
        pixels[static_cast<std::size_t>(y) * w + x] = eight(r) << 16 | eight(g) << 8 | eight(b);
    }
    MenuBarStrip strip;
    strip.width = w;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * w;
        if (std::count(row, row + w, face) < w / 2) break;
        strip.height = y + 1;
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            strip.colours.insert(p);
            if (p == face) continue;
            strip.ink.push_back(y * w + x);
            if (top < 0) top = y;
            bottom = y;
        }
    strip.ink_height = top < 0 ? 0 : bottom - top + 1;
    return strip;
}

class DesktopSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("xsettingsd");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error)) << error;
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
    }
    const std::string& display() { return m_app.server().display_name(); }

    void launch() {
        std::string error;
        ASSERT_TRUE(m_app.launch(display(), error)) << error;
        auto frame = m_app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no window titled Quorlin Example";
        m_frame = *frame;
    }

    // The strip once it has text and holds what until says.
    template <typename Until>
    MenuBarStrip strip_when(Until until) {
        MenuBarStrip strip;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            strip = menu_bar_strip(m_app, m_frame);
            if (!strip.ink.empty() && until(strip)) break;
            pause_ms(50);
        } while (std::chrono::steady_clock::now() < deadline);
        return strip;
    }
    MenuBarStrip strip() {
        return strip_when([](const MenuBarStrip&) { return true; });
    }

    void TearDown() override {
        if (!m_fontconfig_dir.empty()) fs::remove_all(m_fontconfig_dir);
    }

    AppSession m_app;
    SettingsManager m_manager;
    std::string m_frame;
    std::string m_fontconfig_dir;
};

TEST_F(DesktopSettings, TheManagersFontFamilyAndSizeRelayTheMenuBarWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const MenuBarStrip before = strip();
    ASSERT_FALSE(before.ink.empty()) << "the menu bar shows no text";

    std::string error;
    ASSERT_TRUE(m_manager.start(display(), "Gtk/FontName \"DejaVu Serif 16\"\n", error)) << error;
    const MenuBarStrip serif =
        strip_when([&](const MenuBarStrip& s) { return s.height > before.height; });
    EXPECT_GT(serif.height, before.height) << "the menu bar is as tall as before";
    EXPECT_GT(serif.ink_height, before.ink_height) << "the text is no taller";
    EXPECT_NE(serif.ink, before.ink);
    m_app.screenshot("menu-bar-serif-16");

    // A new value from the same manager, then the manager gone: the default again.
    m_manager.change("Gtk/FontName \"DejaVu Sans 12\"\n");
    const MenuBarStrip sans =
        strip_when([&](const MenuBarStrip& s) { return s.height != serif.height; });
    EXPECT_LT(sans.height, serif.height);
    EXPECT_GT(sans.height, before.height);
    m_manager.stop();
    const MenuBarStrip after =
        strip_when([&](const MenuBarStrip& s) { return s.height == before.height; });
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.ink, before.ink) << "without a manager the font is the default again";
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

TEST_F(DesktopSettings, AManagerRunningAtStartIsReadAtStart) {
    std::string error;
    ASSERT_TRUE(m_manager.start(display(), "Gtk/FontName \"DejaVu Serif 16\"\n", error)) << error;
    ASSERT_NO_FATAL_FAILURE(launch());
    const MenuBarStrip serif = strip();
    m_manager.stop();
    const MenuBarStrip plain =
        strip_when([&](const MenuBarStrip& s) { return s.height != serif.height; });
    EXPECT_GT(serif.height, plain.height);
    EXPECT_GT(serif.ink_height, plain.ink_height);
}

struct AntialiasCase {
    const char* name;
    enum { Manager, Resource } source;
    bool at_start;
    bool fontconfig_forces_antialias = false;
};

void PrintTo(const AntialiasCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopAntialias : public DesktopSettings,
                         public ::testing::WithParamInterface<AntialiasCase> {};

TEST_P(DesktopAntialias, OffMakesTheMenuBarTextTwoColours) {
    const AntialiasCase& c = GetParam();
    auto turn_off = [&] {
        std::string error;
        if (c.source == AntialiasCase::Resource) {
            set_resources(display(), "Xft.antialias:\t0\n");
        } else {
            ASSERT_TRUE(m_manager.start(display(), "Xft/Antialias 0\n", error)) << error;
        }
    };
    if (c.fontconfig_forces_antialias) {
        // A rule fontconfig applies to the matched font itself, the last word
        // fontconfig has; the desktop's setting still comes after it.
        std::string made =
            (std::filesystem::temp_directory_path() / "quorlin-fontconfig-XXXXXX").string();
        char* dir = made.data();
        ASSERT_TRUE(mkdtemp(dir));
        m_fontconfig_dir = dir;
        std::ofstream(m_fontconfig_dir + "/fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
               "  <match target=\"font\">\n    <edit name=\"antialias\" mode=\"assign\">"
               "<bool>true</bool></edit>\n  </match>\n</fontconfig>\n";
        m_app.set_environment("FONTCONFIG_FILE", m_fontconfig_dir + "/fonts.conf");
    }
    if (c.at_start) {
        ASSERT_NO_FATAL_FAILURE(turn_off());
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    if (!c.at_start) {
        const MenuBarStrip smooth = strip();
        EXPECT_GT(smooth.colours.size(), 2u) << "antialiased text has shades between";
        ASSERT_NO_FATAL_FAILURE(turn_off());
    }
    const MenuBarStrip sharp =
        strip_when([](const MenuBarStrip& s) { return s.colours.size() == 2; });
    EXPECT_EQ(sharp.colours, (std::set<std::uint32_t>{face, black}));
    m_app.screenshot(std::string("antialias-off-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    X11, DesktopAntialias,
    ::testing::Values(AntialiasCase{"ManagerAtStart", AntialiasCase::Manager, true},
                      AntialiasCase{"ManagerWhileRunning", AntialiasCase::Manager, false},
                      AntialiasCase{"ResourceAtStart", AntialiasCase::Resource, true},
                      AntialiasCase{"ResourceWhileRunning", AntialiasCase::Resource, false},
                      AntialiasCase{"ResourceOverFontconfigsRule", AntialiasCase::Resource, true,
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour of the pixel at (x, y) of a window, in ImageMagick's channel
// range, which it returns too.
std::optional<std::array<int, 4>> colour_at(AppSession& app, const std::string& id, int x, int y) {
    std::string dump = app.tool("import -window " + id + " -crop 1x1+" + std::to_string(x) + "+" +
                                std::to_string(y) + " txt:-");
    std::istringstream lines(dump);
    int w = 0, h = 0, depth_max = 255;
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3)
            continue;
        int px, py, r, g, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &r, &g, &b) == 5)
            return std::array<int, 4>{r, g, b, depth_max};
    }
    return std::nullopt;
}

TEST(ApplicationColours, OnAnEightBitScreenTheMenusAreGreyNotWhite) {
    REQUIRE_TOOLS();
    AppSession app;
    std::string error;
    ASSERT_TRUE(app.server().start(error, "1024x768x8")) << error;
    ASSERT_TRUE(app.launch(app.server().display_name(), error)) << error;
    auto frame = app.wait_window(title_property);
    ASSERT_TRUE(frame);
    Geometry f = app.geometry(*frame);
    app.tool("xdotool mousemove --sync " + std::to_string(f.x + 20) + " " +
             std::to_string(f.y + 8) + " click 1");
    auto menu = app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry m = app.geometry(*menu);
    pause_ms(200);  // mapped comes before painted
    app.screenshot("eight-bit");
    // The face: right of the menu bar's titles, and in the drop-down right of its labels.
    const std::pair<std::string, std::pair<int, int>> places[] = {
        {"menu bar", {f.width - 10, 8}}, {"drop-down", {m.width - 6, m.height / 2}}};
    for (const auto& [name, at] : places) {
        SCOPED_TRACE(name);
        auto c = colour_at(app, name == "menu bar" ? *frame : *menu, at.first, at.second);
        ASSERT_TRUE(c);
        const auto [r, g, b, max] = *c;
        EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), max / 16) << r << "," << g << "," << b;
        EXPECT_LT(r, max) << "white, not the face grey";
        EXPECT_GT(r, max / 2);
    }
}

// Several monitors: a 2560 by 1024 screen made two side by side with
// `xrandr --setmonitor` before the window manager starts, the left one primary.
class ApplicationMonitors : public ::testing::Test {
  protected:
    static constexpr int boundary = 1280;

    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("xrandr");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error, "2560x1024x24")) << error;
        m_app.tool("xrandr --setmonitor '*LEFT' 1280/338x1024/270+0+0 screen");
        m_app.tool("xrandr --setmonitor RIGHT 1280/338x1024/270+1280+0 none");
        std::string list = m_app.tool("xrandr --listmonitors");
        ASSERT_NE(list.find("Monitors: 2"), std::string::npos) << list;
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
        ASSERT_TRUE(m_app.launch(m_app.server().display_name(), error)) << error;
        auto frame = m_app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no window titled Quorlin Example";
        m_frame = *frame;
    }

    // Moves the frame so that its client area's corner is at (x, y), and
    // waits until the window manager has put it there.
    void move_frame(int x, int y) {
        m_app.tool("xdotool windowmove --sync " + m_frame + " " + std::to_string(x) + " " +
                   std::to_string(y));
        for (int i = 0; i < 100; ++i) {
            Geometry g = m_app.geometry(m_frame);
            if (g.x == x && g.y == y) break;
            pause_ms(20);
        }
        Geometry g = m_app.geometry(m_frame);
        ASSERT_EQ(g.x, x);
        ASSERT_EQ(g.y, y);
        pause_ms(200);  // the application hears of it
    }

    void click(int x, int y, int button = 1) {
        m_app.tool("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                   " click " + std::to_string(button));
    }

    AppSession m_app;
    std::string m_frame;
};

bool within(const Geometry& g, int left, int top, int right, int bottom) {
    return g.x >= left && g.y >= top && g.x + g.width <= right && g.y + g.height <= bottom;
}

std::string describe(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

TEST_F(ApplicationMonitors, TheFrameStartsWithinThePrimaryMonitorsWorkArea) {
    // openbox's work area of the first desktop, cut to the left monitor.
    std::string root = m_app.tool("xprop -root -notype _NET_WORKAREA");
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(root.c_str(), "_NET_WORKAREA = %d, %d, %d, %d", &x, &y, &w, &h), 4)
        << root;
    const int right = std::min(x + w, boundary), bottom = y + h;
    Geometry frame = m_app.geometry(m_app.parent(m_frame));
    Geometry client = m_app.geometry(m_frame);
    EXPECT_TRUE(within(frame, x, y, right, bottom)) << describe(frame);
    EXPECT_TRUE(within(client, x, y, right, bottom)) << describe(client);
    EXPECT_GT(client.width, (right - x) / 2) << "sized from the monitor";
}

TEST_F(ApplicationMonitors, AContextMenuByTheBoundaryStaysOnTheMonitorOfThePress) {
    move_frame(boundary - 400, 200);
    const int px = boundary - 10, py = 400;
    click(px, py, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "no context menu";
    Geometry g = m_app.geometry(*popup);
    m_app.screenshot("monitors-context-menu");
    EXPECT_EQ(g.x + g.width, px) << describe(g) << ": it ends at the press";
    EXPECT_EQ(g.y, py);
    EXPECT_TRUE(within(g, 0, 0, boundary, 1024)) << describe(g);
    m_app.tool("xdotool key Escape");
}

TEST_F(ApplicationMonitors, ADropDownByTheBoundaryStaysOnItsMonitor) {
    // File starts 30 px left of the boundary; its drop-down is wider than that.
    move_frame(boundary - 30, 200);
    click(boundary - 20, 208);
    auto menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry g = m_app.geometry(*menu);
    m_app.screenshot("monitors-drop-down");
    ASSERT_GT(g.width, 30);
    EXPECT_TRUE(within(g, 0, 0, boundary, 1024)) << describe(g);
    EXPECT_EQ(g.x + g.width, boundary) << describe(g) << ": pushed back to the edge";
    m_app.tool("xdotool key Escape");
}

TEST_F(ApplicationMonitors, TheBoxIsCentredOnItsOwnersMonitorAndWithinIt) {
    // Most of the frame, and its centre, on the right monitor, near the boundary.
    Geometry before = m_app.geometry(m_frame);
    move_frame(boundary + 40 - before.width / 2, 200);
    Geometry f = m_app.geometry(m_frame);
    click(f.x + 20, f.y + 8);
    auto menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    ASSERT_TRUE(menu) << "File opened no drop-down";
    Geometry m = m_app.geometry(*menu);
    click(m.x + m.width / 2, m.y + m.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box) << "File > New opened no box";
    Geometry b = m_app.geometry(*box);
    Geometry outside = m_app.geometry(m_app.parent(*box));
    m_app.screenshot("monitors-box");
    // openbox keeps a dialog on one monitor itself; where the box asked to
    // go is ours alone.
    std::string hints = m_app.tool("xprop -id " + *box + " WM_NORMAL_HINTS");
    Geometry asked = b;
    ASSERT_EQ(std::sscanf(hints.c_str() +
                              std::min(hints.size(), hints.find("program specified location: ")),
                          "program specified location: %d, %d", &asked.x, &asked.y),
              2)
        << hints;
    EXPECT_TRUE(within(asked, boundary, 0, 2560, 1024)) << describe(asked);
    EXPECT_NEAR(asked.y + asked.height / 2, f.y + f.height / 2, 2) << "over its owner";
    EXPECT_TRUE(within(b, boundary, 0, 2560, 1024)) << describe(b);
    EXPECT_TRUE(within(outside, boundary, 0, 2560, 1024)) << describe(outside);
    m_app.tool("xdotool key Return");
}

// With a Russian layout before the US one, the Russian active, the keys that
// carry F and N in the US layout type Cyrillic letters; the access keys are
// still theirs. US alone is the same as before.
struct LayoutCase {
    const char* name;
    const char* layouts;  // for setxkbmap -layout
    bool cyrillic;        // the active group types Cyrillic on the F key
};

class ApplicationLayouts : public ::testing::TestWithParam<LayoutCase> {
  protected:
    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("setxkbmap", "xkbcomp");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error)) << error;
        // On every keyboard, as a desktop's keyboard settings do: XTEST types
        // through a keyboard of its own, whose keymap the core one then takes.
        m_app.tool(std::string("sh -c 'for device in $(seq 2 12); do setxkbmap -layout ") +
                   GetParam().layouts + " -print | xkbcomp -w 0 -i $device - $DISPLAY; done'");
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
        m_display = XOpenDisplay(m_app.server().display_name().c_str());
        ASSERT_NE(m_display, nullptr);
        ASSERT_TRUE(m_app.launch(m_app.server().display_name(), error)) << error;
        ASSERT_TRUE(m_app.wait_window(title_property)) << "no window titled Quorlin Example";
    }
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }

    // The physical key that has keysym in some group, pressed in whatever
    // group is active, as a hand on the keyboard presses it.
    void press(KeySym latin, bool with_alt = false) {
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        const KeyCode key = XKeysymToKeycode(m_display, latin);
        ASSERT_NE(key, 0) << "no key for " << XKeysymToString(latin);
        if (with_alt) XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        if (with_alt) XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XSync(m_display, False);
    }

    AppSession m_app;
    Display* m_display = nullptr;
};

TEST_P(ApplicationLayouts, AltFOpensFileAndNOpensTheBox) {
    XkbStateRec state{};
    ASSERT_EQ(XkbGetState(m_display, XkbUseCoreKbd, &state), Success);
    const KeySym typed =
        XkbKeycodeToKeysym(m_display, XKeysymToKeycode(m_display, XK_f), state.group, 0);
    EXPECT_EQ(typed == XK_Cyrillic_a, GetParam().cyrillic)
        << "the F key types " << XKeysymToString(typed) << " in group " << int(state.group);

    press(XK_f, true);
    ASSERT_TRUE(m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) << "Alt+F opened no File";
    press(XK_n);
    ASSERT_TRUE(m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\""))
        << "N opened no box";
    press(XK_Return);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ApplicationLayouts,
                         ::testing::Values(LayoutCase{"RussianActiveBeforeUS", "ru,us", true},
                                           LayoutCase{"USAlone", "us", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Signals. What a client asks of the server is seen from another connection
// through RECORD: here the windows it destroys itself and the moment its
// connection closes. Killed, a client destroys nothing; the server does.
class RequestLog {
  public:
    ~RequestLog() { stop(); }

    // Records the client that owns resource, from now on.
    bool start(const std::string& display, XID resource) {
        m_control = XOpenDisplay(display.c_str());
        m_data = XOpenDisplay(display.c_str());
        int major = 0, minor = 0;
        if (!m_control || !m_data || !XRecordQueryVersion(m_control, &major, &minor)) return false;
        XRecordRange* range = XRecordAllocRange();
        if (!range) return false;
        range->core_requests.first = X_DestroyWindow;
        range->core_requests.last = X_DestroyWindow;
        range->client_died = True;
        XRecordClientSpec client = resource;
        m_context = XRecordCreateContext(m_control, 0, &client, 1, &range, 1);
        XFree(range);
        if (!m_context) return false;
        XSync(m_control, False);
        m_thread = std::thread([this] {
            XRecordEnableContext(m_data, m_context, &RequestLog::intercept,
                                 reinterpret_cast<XPointer>(this));
        });
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_started; });
    }

    // "destroy <window>" and "died", in the order the server saw them.
    std::vector<std::string> until_died(int timeout_ms) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            return std::find(m_seen.begin(), m_seen.end(), "died") != m_seen.end();
        });
        return m_seen;
    }

    void stop() {
        if (m_thread.joinable()) {
            XRecordDisableContext(m_control, m_context);
            XSync(m_control, False);
            m_thread.join();
        }
        if (m_context) XRecordFreeContext(m_control, m_context);
        m_context = 0;
        if (m_data) XCloseDisplay(m_data);
        if (m_control) XCloseDisplay(m_control);
        m_data = m_control = nullptr;
    }

  private:
    static void intercept(XPointer self, XRecordInterceptData* d) {
        auto* log = reinterpret_cast<RequestLog*>(self);
        {
            std::lock_guard lock(log->m_mutex);
            if (d->category == XRecordStartOfData) {
                log->m_started = true;
            } else if (d->category == XRecordFromClient && d->data_len >= 2 &&
                       d->data[0] == X_DestroyWindow) {
                std::uint32_t window = 0;
                std::memcpy(&window, d->data + 4, sizeof window);
                log->m_seen.push_back("destroy " + std::to_string(window));
            } else if (d->category == XRecordClientDied) {
                log->m_seen.push_back("died");
            }
        }
        log->m_changed.notify_all();
        XRecordFreeData(d);
    }

    Display* m_control = nullptr;
    Display* m_data = nullptr;
    XRecordContext m_context = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    std::vector<std::string> m_seen;
};

class ApplicationSignals : public ApplicationMenus,
                           public ::testing::WithParamInterface<SignalCase> {
  protected:
    // Opens what the case asks for and returns every window of ours then shown.
    std::vector<std::string> open_as_asked() {
        if (GetParam().open == SignalCase::Menu) {
            EXPECT_FALSE(open_file_menu().empty());
        } else if (GetParam().open == SignalCase::Box) {
            key("F10 Down Return");
            EXPECT_TRUE(m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"")) << "no box";
        }
        return m_app.visible_windows();
    }
};

// As in a terminal: the windows hear of the session's end, the display is
// closed cleanly (our windows destroyed by us before the connection goes),
// then the process ends by the signal, silently.
TEST_P(ApplicationSignals, EndTheSessionThenEndByTheSignal) {
    const std::vector<std::string> shown = open_as_asked();
    ASSERT_EQ(shown.size(), GetParam().open == SignalCase::Nothing ? 1u : 2u);
    RequestLog log;
    ASSERT_TRUE(log.start(m_app.server().display_name(), std::stoul(m_frame)))
        << "the server records no requests";
    ASSERT_EQ(::kill(m_app.pid(), GetParam().signal), 0);
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 128 + GetParam().signal);
    EXPECT_EQ(m_app.errors(), "");
    const std::vector<std::string> seen = log.until_died(3000);
    const auto died = std::find(seen.begin(), seen.end(), "died");
    ASSERT_NE(died, seen.end()) << "the connection never closed";
    for (const std::string& id : shown)
        EXPECT_TRUE(std::find(seen.begin(), died, "destroy " + id) != died)
            << "window " << id << " was left for the server to destroy";
    EXPECT_TRUE(m_app.visible_windows().empty());
}

INSTANTIATE_TEST_SUITE_P(X11, ApplicationSignals, session_end_signal_cases(), signal_case_name);

// Closing the display waits for the server's last answer; with the server
// stopped the session's end cannot get there, and a second signal ends the
// run at once by it.
TEST_F(Application, ASecondSignalEndsTheRunWhileTheFirstIsHandled) {
    const pid_t server = m_app.server().server_pid();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_EQ(::kill(m_app.pid(), SIGTERM), 0);
    const std::optional<int> early = m_app.wait_exit(500);
    if (!early) ::kill(m_app.pid(), SIGTERM);
    const std::optional<int> status = early ? early : m_app.wait_exit(3000);
    ::kill(server, SIGCONT);
    EXPECT_FALSE(early) << "ended before the display was closed";
    ASSERT_TRUE(status) << "the second SIGTERM left it running";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(m_app.errors(), "");
}

}  // namespace
