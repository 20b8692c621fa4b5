#pragma once

// What the tests of the real quorlin-example on X11 share: the application on
// a server of its own with the X tools run against it, and the fixtures that
// start it under openbox with its frame up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "command_output.h"
#include "required.h"
#include "x_server.h"

namespace x11_app_test {

namespace fs = std::filesystem;
using x11_test::XServer;

inline void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// The integer that follows label in text, -1 when there is none.
inline int number_after(const std::string& text, const std::string& label) {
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
        return test_support::command_output("DISPLAY=" + m_server.display_name() + " timeout 10 " +
                                            command + " 2>/dev/null");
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

// The colour of the pixel at (x, y) of a window, in ImageMagick's channel
// range, which it returns too.
inline std::optional<std::array<int, 4>> colour_at(AppSession& app, const std::string& id, int x,
                                                   int y) {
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

inline constexpr const char* title_property = "_NET_WM_NAME(UTF8_STRING) = \"Quorlin Example\"";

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
}  // namespace x11_app_test
