#pragma once

// What the tests of the real quorlin-example on Wayland share: the
// application with its standard error kept, what a screenshot and sway's tree
// say, sway with a keyboard and a pointer of the test's own, and a launcher's
// activation token.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compositor.h"
#include "required.h"
#include "xdg-activation-v1-client-protocol.h"

namespace wayland_test {

inline void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// Whether `done` came true within the time, asked every 40 ms.
template <class F>
bool wait_until(F done, int timeout_ms = 5000) {
    for (int waited = 0; waited <= timeout_ms; waited += 40) {
        if (done()) return true;
        pause_ms(40);
    }
    return false;
}

constexpr unsigned highlight = 0x0066CC;  // the system's highlight colour

// The application with its standard error kept; killed when this goes.
class App {
  public:
    ~App() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // protocol_log: the client's side of the protocol (WAYLAND_DEBUG) goes to
    // that file instead of standard error.
    bool launch(const std::string& runtime_dir, const std::string& socket, const char* backend,
                const std::string& protocol_log = {}) {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(err[1], 2);
            if (!protocol_log.empty()) {
                int log = ::open(protocol_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (log >= 0) dup2(log, 2);
                setenv("WAYLAND_DEBUG", "client", 1);
            }
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
            setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("QUORLIN_SHOW_WINDOW");
            if (backend)
                setenv("QUORLIN_BACKEND", backend, 1);
            else
                unsetenv("QUORLIN_BACKEND");
            for (const auto& [name, value] : m_environment) setenv(name.c_str(), value.c_str(), 1);
            execl(QUORLIN_EXAMPLE_BINARY, QUORLIN_EXAMPLE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(err[1]);
        m_stderr = err[0];
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        return m_pid > 0 && m_pidfd >= 0;
    }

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
    pid_t pid() const { return m_pid; }
    // For the next launch.
    void set_environment(const std::string& name, const std::string& value) {
        m_environment.emplace_back(name, value);
    }

  private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stderr = -1;
    std::optional<int> m_status;
    std::string m_errors;
    std::vector<std::pair<std::string, std::string>> m_environment;
};

// Text pixels, antialiased edges included.
inline bool dark(unsigned rgb) {
    return ((rgb >> 16) & 0xFF) < 0x60 && ((rgb >> 8) & 0xFF) < 0x60 && (rgb & 0xFF) < 0x60;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};

// Where colour is, within `within` when given.
inline Box find_colour(const Compositor::Image& image, unsigned colour, Box within = {}) {
    if (within.empty()) within = {0, 0, image.width - 1, image.height - 1};
    Box b{image.width, image.height, -1, -1};
    for (int y = std::max(0, within.top); y <= std::min(image.height - 1, within.bottom); ++y)
        for (int x = std::max(0, within.left); x <= std::min(image.width - 1, within.right); ++x)
            if (image.at(x, y) == colour) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// A node's rect in the output's surface units, from sway's tree (or its
// outputs): the node holding `marker`, a field of it. whole: its container's,
// the title bar with it, rather than the window's within.
inline Box node_rect(const std::string& tree, const std::string& marker, bool whole = false) {
    const std::size_t at = tree.find(marker);
    if (at == std::string::npos) return {};
    auto field = [&](const char* object, const char* name) {
        std::size_t o = tree.rfind(std::string("\"") + object + "\": {", at);
        std::size_t f =
            o == std::string::npos ? o : tree.find(std::string("\"") + name + "\": ", o);
        return f == std::string::npos ? 0 : std::atoi(tree.c_str() + f + std::strlen(name) + 4);
    };
    if (whole)
        return {field("rect", "x"), field("rect", "y"),
                field("rect", "x") + field("rect", "width") - 1,
                field("rect", "y") + field("rect", "height") - 1};
    const int left = field("rect", "x") + field("window_rect", "x");
    const int top = field("rect", "y") + field("window_rect", "y");
    return {left, top, left + field("window_rect", "width") - 1,
            top + field("window_rect", "height") - 1};
}

// The node named `title`.
inline Box window_rect(const std::string& tree, const std::string& title, bool whole = false) {
    return node_rect(tree, "\"name\": \"" + title + "\"", whole);
}
class OnSway : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
        std::string error;
        ASSERT_TRUE(m_sway.start(Compositor::Kind::Sway, error)) << error;
        ASSERT_TRUE(m_keys.connect(m_sway.socket_path(), error, m_layouts)) << error;
        ASSERT_TRUE(m_pointer.connect(m_sway.socket_path(), 1280, 1024, error)) << error;
        // Unset QUORLIN_BACKEND: a named compositor is tried first.
        if (m_logged) m_log = m_sway.runtime_dir() + "/protocol.log";
        ASSERT_TRUE(m_app.launch(m_sway.runtime_dir(), m_sway.socket_name(), nullptr, m_log));
        ASSERT_TRUE(wait_tree("\"name\": \"Quorlin Example\"")) << m_sway.swaymsg("-t get_tree");
        // Shown is not yet painted: wait for the menu bar, the face colour
        // along the surface's top.
        ASSERT_TRUE(wait_until([&] {
            Box s = surface();
            Box bar = find_colour(shot(), 0xF0F0F0, {s.left, s.top, s.right, s.top + 60});
            m_bar_height = bar.bottom - bar.top + 1;
            return !s.empty() && bar.right - bar.left > 400;
        }));
    }

    bool wait_tree(const std::string& text, bool present = true) {
        return wait_until([&] {
            return (m_sway.swaymsg("-t get_tree").find(text) != std::string::npos) == present;
        });
    }
    Compositor::Image shot() {
        Compositor::Image image;
        m_sway.screenshot(image);
        return image;
    }
    // The highlight once it has settled somewhere other than `before`.
    Box highlight_moved_from(const Box& before) {
        Box now;
        wait_until([&] {
            now = find_colour(shot(), highlight);
            return !now.empty() && (now.top != before.top || now.bottom != before.bottom ||
                                    now.left != before.left || before.empty());
        });
        return now;
    }

    // Our frame's surface on the output, as sway's tree places it: the
    // container's rect, and the window's within it.
    Box surface() {
        return node_rect(m_sway.swaymsg("-t get_tree"), "\"app_id\": \"" QUORLIN_APP_ID "\"");
    }
    // Inside the client area: the surface less its menu bar and the sunken
    // edge, whose inner band has the face colour of menus.
    Box client() {
        Box s = surface();
        return s.empty() ? s : Box{s.left + 4, s.top + m_bar_height + 4, s.right - 4, s.bottom - 4};
    }
    // A menu of ours (the face colour) inside `area`, once it shows. The
    // pointer's cursor is to be kept out of the area.
    Box menu_in(const Box& area) {
        Box b;
        wait_until([&] {
            b = find_colour(shot(), 0xF0F0F0, area);
            return b.right - b.left > 40 && b.bottom - b.top > 20;
        });
        return b;
    }
    // File, New by the keyboard, and the box it shows.
    void open_the_box() {
        ASSERT_TRUE(m_keys.tap(KEY_F10));
        const Box bar = highlight_moved_from({});
        ASSERT_TRUE(m_keys.tap(KEY_DOWN));
        highlight_moved_from(bar);
        ASSERT_TRUE(m_keys.tap(KEY_ENTER));  // New
        ASSERT_TRUE(wait_tree("\"name\": \"menu demo\""));
    }
    // Moves the pointer's cursor out of the way of screenshots.
    void park_pointer(const Box& area) { m_pointer.move_to(area.left + 2, area.top + 2); }

    // Decorations left to us ("border csd"): our caption, active or not, once
    // it spans the frame; empty if it never comes.
    Box our_caption(Compositor::Image* image = nullptr) {
        m_sway.swaymsg("'[app_id=" QUORLIN_APP_ID "] border csd'");
        Box caption;
        wait_until([&] {
            const Box frame = surface();
            Compositor::Image taken = shot();
            caption = find_colour(taken, 0x99B4D1, frame);
            if (caption.empty()) caption = find_colour(taken, 0xBFCDDB, frame);
            if (image) *image = std::move(taken);
            return caption.right - caption.left > 400;
        });
        return caption.right - caption.left > 400 ? caption : Box{};
    }
    // Our frame painted at the size `frame` has on screen: the caption and the
    // white client area reach its far edges. seen: where they were.
    bool painted_at(const Box& frame, std::string& seen) {
        Box caption, client_area;
        const bool painted = wait_until([&] {
            Compositor::Image image = shot();
            caption = find_colour(image, 0x99B4D1, frame);
            if (caption.empty()) caption = find_colour(image, 0xBFCDDB, frame);
            client_area = find_colour(image, 0xFFFFFF, frame);
            return !caption.empty() && !client_area.empty() && caption.left - frame.left <= 6 &&
                   frame.right - caption.right <= 6 && frame.right - client_area.right <= 10 &&
                   frame.bottom - client_area.bottom <= 10 && client_area.left - frame.left <= 10;
        });
        seen = "caption " + std::to_string(caption.left) + "-" + std::to_string(caption.right) +
               ", client area " + std::to_string(client_area.left) + "," +
               std::to_string(client_area.top) + " " + std::to_string(client_area.right) + "," +
               std::to_string(client_area.bottom) + " in a frame to " +
               std::to_string(frame.right) + "," + std::to_string(frame.bottom);
        return painted;
    }
    // What the client has asked of the compositor so far (with m_logged).
    std::string protocol() const {
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    bool m_logged = false;         // the client's protocol goes to m_log, not standard error
    const char* m_layouts = "us";  // the keyboard's keymap
    std::string m_log;
    Compositor m_sway;
    VirtualKeyboard m_keys;
    VirtualPointer m_pointer;
    int m_bar_height = 0;
    App m_app;
};

// A launcher's token, asked of the compositor as a launcher asks for one;
// the connection stays while the token is in use.
class TokenSource {
  public:
    ~TokenSource() {
        if (m_activation) xdg_activation_v1_destroy(m_activation);
        if (m_registry) wl_registry_destroy(m_registry);
        if (m_display) wl_display_disconnect(m_display);
    }
    std::string token(const std::string& socket_path) {
        m_display = wl_display_connect(socket_path.c_str());
        if (!m_display) return {};
        m_registry = wl_display_get_registry(m_display);
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    auto* self = static_cast<TokenSource*>(data);
                    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
                        self->m_activation = static_cast<xdg_activation_v1*>(
                            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(m_registry, &listener, this);
        wl_display_roundtrip(m_display);
        if (!m_activation) return {};
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
        static const xdg_activation_token_v1_listener token_listener = {
            .done = [](void* data, xdg_activation_token_v1*,
                       const char* token) { static_cast<TokenSource*>(data)->m_token = token; },
        };
        xdg_activation_token_v1_add_listener(request, &token_listener, this);
        xdg_activation_token_v1_set_app_id(request, QUORLIN_APP_ID);
        xdg_activation_token_v1_commit(request);
        wl_display_roundtrip(m_display);
        xdg_activation_token_v1_destroy(request);
        wl_display_flush(m_display);
        return m_token;
    }

  private:
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    xdg_activation_v1* m_activation = nullptr;
    std::string m_token;
};

}  // namespace wayland_test
