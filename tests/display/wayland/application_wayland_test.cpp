// The real quorlin-example as a Wayland client of a headless compositor of
// the test's own, typed at through a virtual keyboard and read back through
// the compositor's IPC and screenshots, as a user's desktop would see it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifdef QUORLIN_TEST_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

#include "compositor.h"
#include "display/wayland/wayland_backend.h"
#include "protocol_log.h"
#include "required.h"
#include "session_signals.h"
#include "xdg-activation-v1-client-protocol.h"
#ifdef QUORLIN_TEST_HAVE_X11
#include "x_outputs.h"
#include "x_server.h"
#endif

namespace {

using wayland_test::Compositor;
using wayland_test::KWinInput;
using wayland_test::Pacing;
using wayland_test::VirtualKeyboard;
using wayland_test::VirtualPointer;

void pause_ms(int ms) {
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
bool dark(unsigned rgb) {
    return ((rgb >> 16) & 0xFF) < 0x60 && ((rgb >> 8) & 0xFF) < 0x60 && (rgb & 0xFF) < 0x60;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};

// Where colour is, within `within` when given.
Box find_colour(const Compositor::Image& image, unsigned colour, Box within = {}) {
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
Box node_rect(const std::string& tree, const std::string& marker, bool whole = false) {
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
Box window_rect(const std::string& tree, const std::string& title, bool whole = false) {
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

TEST_F(OnSway, FrameIsTitledAndNamedByTheApplicationIdAndDecoratedByTheCompositor) {
    const std::string tree = m_sway.swaymsg("-t get_tree");
    EXPECT_NE(tree.find("\"app_id\": \"" QUORLIN_APP_ID "\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"pid\": " + std::to_string(m_app.pid())), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos) << tree;
    // sway draws the title bar ("normal" border), so we draw no caption of our own.
    EXPECT_NE(tree.find("\"border\": \"normal\""), std::string::npos) << tree;
    Compositor::Image image = shot();
    EXPECT_TRUE(find_colour(image, 0x99B4D1).empty()) << "our own caption colour is on screen";
    EXPECT_FALSE(find_colour(image, 0xFFFFFF).empty()) << "no client area in the window colour";
}

TEST_F(OnSway, KeyboardWalkOpensFileShowsTheBoxAndExitsWithZero) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    Box bar = highlight_moved_from({});
    ASSERT_FALSE(bar.empty()) << "F10 highlighted no menu-bar title";

    ASSERT_TRUE(m_keys.tap(KEY_DOWN));
    Box item = highlight_moved_from(bar);
    ASSERT_FALSE(item.empty());
    // The bar keeps its title highlighted; the drop-down's first item adds to it below.
    EXPECT_GT(item.bottom, bar.bottom + 10) << "Down opened no drop-down under the bar";

    ASSERT_TRUE(m_keys.tap(KEY_ENTER));  // New
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "New showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));  // OK
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false)) << "Enter left the box up";

    // At a person's pace: keys typed ahead of the menu bar's opening reach
    // the window system's queue before its menu loop runs.
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_DOWN, KEY_ENTER}) {  // File, Exit
        ASSERT_TRUE(m_keys.tap(key));
        pause_ms(60);
    }
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "File, Exit left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

// The compositor repeats after 300 ms, then every 500 ms (its config here):
// Right held for 550 ms moves from File to Help and, repeated once, back.
TEST_F(OnSway, AHeldKeyRepeatsAtTheCompositorsPace) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    const Box file = highlight_moved_from({});
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(m_keys.tap(KEY_RIGHT));
    const Box help = highlight_moved_from(file);
    ASSERT_GT(help.left, file.right) << "Right did not move to Help";
    ASSERT_TRUE(m_keys.tap(KEY_LEFT));
    ASSERT_EQ(highlight_moved_from(help).left, file.left);

    ASSERT_TRUE(m_keys.send(KEY_RIGHT, true));
    pause_ms(550);
    ASSERT_TRUE(m_keys.send(KEY_RIGHT, false));
    pause_ms(600);  // a repeat that should not come would have by now
    const Box after = find_colour(shot(), highlight);
    EXPECT_EQ(after.left, file.left) << "held Right did not repeat exactly once";
}

TEST_F(OnSway, EscapeClosesTheDropDownAndTheFrameStays) {
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    Box bar = highlight_moved_from({});
    ASSERT_TRUE(m_keys.tap(KEY_DOWN));
    Box item = highlight_moved_from(bar);
    ASSERT_GT(item.bottom, bar.bottom + 10);
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    EXPECT_TRUE(wait_until([&] { return find_colour(shot(), highlight).empty(); }))
        << "the menu stayed open";
    EXPECT_FALSE(m_app.wait_exit(200));
}

TEST_F(OnSway, ContextMenuOpensAtThePressPointAndItsItemsAnswerThePointer) {
    const Box area = client();
    ASSERT_GT(area.right - area.left, 400);
    const int x = area.left + 200, y = area.top + 150;
    ASSERT_TRUE(m_pointer.move_to(x, y));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box menu = menu_in({x - 10, y - 10, area.right, area.bottom});
    ASSERT_FALSE(menu.empty()) << "a right press opened no menu";
    // The raised edge's light bands come first, then the face.
    EXPECT_NEAR(menu.left, x, 4);
    EXPECT_NEAR(menu.top, y, 4);
    EXPECT_GT(menu.right - menu.left, 40);

    // New is the first item: a click on it shows the box.
    ASSERT_TRUE(m_pointer.move_to(menu.left + 20, menu.top + 8));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "New, clicked, showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
    EXPECT_FALSE(m_app.wait_exit(0));
}

TEST_F(OnSway, WhileTheBoxIsUpTheFrameTakesNoInput) {
    ASSERT_NO_FATAL_FAILURE(open_the_box());
    // A right press on the frame's client area, away from the box, opens no menu.
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 120));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    pause_ms(300);
    EXPECT_TRUE(find_colour(shot(), 0xF0F0F0,
                            {area.left + 20, area.bottom - 130, area.left + 300, area.bottom - 10})
                    .empty())
        << "the disabled frame opened its context menu";
    EXPECT_NE(m_sway.swaymsg("-t get_tree").find("\"name\": \"menu demo\""), std::string::npos);
    // The box still answers, and the frame is itself again after it.
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 120));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    EXPECT_FALSE(menu_in({area.left + 20, area.bottom - 130, area.right, area.bottom}).empty())
        << "the frame took no right press after the box";
}

TEST_F(OnSway, APressOutsideEveryWindowClosesTheContextMenu) {
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 100, area.top + 100));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box inside{area.left + 20, area.top + 20, area.right, area.bottom};
    ASSERT_FALSE(menu_in(inside).empty());
    // The desktop's background: the compositor ends the popup's grab.
    ASSERT_TRUE(m_pointer.move_to(5, 5));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    EXPECT_TRUE(wait_until([&] { return find_colour(shot(), 0xF0F0F0, inside).empty(); }))
        << "the menu stayed open";
    // The menu loop has ended: the keyboard reaches the menu bar again.
    ASSERT_TRUE(m_keys.tap(KEY_F10));
    EXPECT_FALSE(highlight_moved_from({}).empty());
    EXPECT_FALSE(m_app.wait_exit(0));
}

TEST_F(OnSway, AContextMenuAtTheOutputsCornerIsKeptOnIt) {
    // Most of the frame beyond the output's right and bottom edges.
    m_sway.swaymsg("'[app_id=" QUORLIN_APP_ID "] move position 900 800'");
    const int x = 1270, y = 1015;
    ASSERT_TRUE(m_pointer.move_to(x, y));  // its cursor inside the client area
    Box area;
    ASSERT_TRUE(wait_until([&] {
        area = client();
        return !area.empty() && area.left > 850;
    }));
    ASSERT_TRUE(m_pointer.click(BTN_RIGHT));
    park_pointer(area);
    const Box menu = menu_in({area.left + 20, area.top + 20, 1279, 1023});
    ASSERT_FALSE(menu.empty()) << "a right press opened no menu";
    EXPECT_GT(menu.right - menu.left, 40);
    EXPECT_LT(menu.right, x) << "not flipped to the left of the press";
    EXPECT_LT(menu.bottom, y) << "not flipped above the press";
    EXPECT_GE(menu.left, area.left);
    ASSERT_TRUE(m_keys.tap(KEY_ESC));
    EXPECT_FALSE(m_app.wait_exit(0));
}

// sway's "border csd" tells the decoration object the client decorates: the
// window system then draws its caption, and a drag on it moves the window.
TEST_F(OnSway, DecorationsLeftToUsGiveOurCaptionWhichMovesTheWindow) {
    const Box caption = our_caption();
    ASSERT_FALSE(caption.empty())
        << "no caption of ours after the compositor left decorations to us";
    const Box frame = surface();
    EXPECT_LE(caption.top - frame.top, 6) << "the caption is not at the top of the surface";

    const int x = (caption.left + caption.right) / 2, y = (caption.top + caption.bottom) / 2;
    ASSERT_TRUE(m_pointer.move_to(x, y));
    ASSERT_TRUE(m_pointer.button(BTN_LEFT, true));
    // The compositor takes the drag over once our request reaches it; motion
    // before that is ours alone.
    pause_ms(150);
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(m_pointer.move_to(x + 12 * step, y + 8 * step));
        pause_ms(10);
    }
    ASSERT_TRUE(m_pointer.button(BTN_LEFT, false));
    Box moved;
    EXPECT_TRUE(wait_until([&] {
        moved = surface();
        return moved.left != frame.left || moved.top != frame.top;
    })) << "dragging our caption did not move the window";
    EXPECT_NEAR(moved.left - frame.left, 120, 4);
    EXPECT_NEAR(moved.top - frame.top, 80, 4);
    EXPECT_FALSE(m_app.wait_exit(0));
}

// Our borders hand a drag to the compositor, which resizes the window from
// the edge pressed; the frame is laid out and painted again at each size.
TEST_F(OnSway, DraggingOurBordersResizesTheWindowFromThatEdge) {
    ASSERT_FALSE(our_caption().empty());
    struct Drag {
        const char* what;
        int x, y;    // where pressed: 0 the left or top edge, 1 the middle, 2 the right or bottom
        int dx, dy;  // how far dragged
        int left, top, right, bottom;  // how the edges move
    };
    static constexpr Drag drags[] = {
        // The corners' last pixels, the bottom-right one where the window starts.
        {"bottom-right corner", 2, 2, 40, 30, 0, 0, 40, 30},
        {"top-right corner", 2, 0, -40, 30, 0, 30, -40, 0},
        {"bottom-left corner", 0, 2, 40, -30, 40, 0, 0, -30},
        {"right border", 2, 1, 100, 0, 0, 0, 100, 0},
        {"bottom border", 1, 2, 0, 60, 0, 0, 0, 60},
        {"top-left corner", 0, 0, -40, -30, -40, -30, 0, 0},
        {"left border, narrower", 0, 1, 50, 0, 50, 0, 0, 0},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        const Box before = surface();
        auto at = [](int where, int low, int high) {
            return where == 0 ? low : where == 2 ? high - 1 : (low + high) / 2;
        };
        const int x = at(d.x, before.left, before.right), y = at(d.y, before.top, before.bottom);
        ASSERT_TRUE(m_pointer.move_to(x, y));
        ASSERT_TRUE(m_pointer.button(BTN_LEFT, true));
        pause_ms(150);  // the compositor takes the drag once our request reaches it
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(m_pointer.move_to(x + d.dx * step / 10, y + d.dy * step / 10));
            pause_ms(10);
        }
        // A slow client catches up with the last size before the drag ends;
        // released at once, the fixed edges of a corner drag were seen a few
        // pixels off under load.
        pause_ms(150);
        ASSERT_TRUE(m_pointer.button(BTN_LEFT, false));
        m_pointer.move_to(1275, 1020);  // off the window, out of the screenshots
        const Box want{before.left + d.left, before.top + d.top, before.right + d.right,
                       before.bottom + d.bottom};
        Box now;
        EXPECT_TRUE(wait_until([&] {
            now = surface();
            return std::abs(now.left - want.left) <= 2 && std::abs(now.top - want.top) <= 2 &&
                   std::abs(now.right - want.right) <= 2 && std::abs(now.bottom - want.bottom) <= 2;
        })) << "from "
            << before.left << "," << before.top << " " << before.right << "," << before.bottom
            << " to " << now.left << "," << now.top << " " << now.right << "," << now.bottom;
        // Painted at the new size, past where it ended before.
        std::string seen;
        EXPECT_TRUE(painted_at(now, seen)) << seen;
    }
    ASSERT_FALSE(m_app.wait_exit(0));
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 after the resizes left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

class OnSwayLogged : public OnSway {
  protected:
    void SetUp() override {
        m_logged = true;
        OnSway::SetUp();
    }
    // The frame's toplevel, as "xdg_toplevel@N", from the title set on it.
    std::string frame_toplevel() const {
        return wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    }
    std::set<std::string> buffer_sizes() const { return wayland_test::buffer_sizes(protocol()); }
    Pacing pacing() const { return wayland_test::pacing(protocol()); }
    std::size_t count(const std::string& what) const {
        return wayland_test::count(protocol(), what);
    }
};

// sway 1.7 keeps a floating window's size when it asks to be maximised: its
// configure answers with the size the window had and no maximised state. The
// refusal is the window system's picture too: the next double-click asks to
// maximise again, not to restore. The frame is never drawn at a size the
// compositor did not give it.
TEST_F(OnSwayLogged, DoubleClickOnOurCaptionAsksToMaximiseAndARefusalLeavesItNormal) {
    const Box caption = our_caption();
    ASSERT_FALSE(caption.empty());
    const Box before = surface();
    const std::string frame = frame_toplevel();
    ASSERT_FALSE(frame.empty());
    const int x = caption.left + 200, y = (caption.top + caption.bottom) / 2;
    struct Step {
        const char* request;
        int maximise, restore;  // how many of each the client has asked for after it
    };
    static constexpr Step steps[] = {{"set_maximized", 1, 0},
                                     {"set_maximized once more, as the first was refused", 2, 0}};
    const std::set<std::string> sizes_before = buffer_sizes();
    ASSERT_FALSE(sizes_before.empty());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_TRUE(m_pointer.move_to(x, y));
        ASSERT_TRUE(m_pointer.click(BTN_LEFT));
        ASSERT_TRUE(m_pointer.click(BTN_LEFT));
        m_pointer.move_to(1275, 1020);
        EXPECT_TRUE(wait_until([&] {
            return count(" -> " + frame + ".set_maximized()") == std::size_t(step.maximise) &&
                   count(" -> " + frame + ".unset_maximized()") == std::size_t(step.restore);
        })) << "asked "
            << count(".set_maximized()") << " to maximise, " << count(".unset_maximized()")
            << " to restore";
        const Box now = surface();
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
        std::string seen;
        EXPECT_TRUE(painted_at(now, seen)) << seen;
        for (const std::string& size : buffer_sizes())
            EXPECT_TRUE(sizes_before.count(size)) << "a buffer of " << size << " was made";
    }
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 left it running";
    EXPECT_EQ(*status, 0);
}

// sway sends no frame done to a window on a workspace not shown: from then
// on the frame commits what it paints once (and once more for each configure
// it answers), the rest waits for the done that comes when it shows again.
TEST_F(OnSwayLogged, CommitsWaitForTheFrameCallbacksDone) {
    const Box before = surface();
    ASSERT_FALSE(before.empty());
    m_sway.swaymsg("workspace 2");
    // Each change of the output's scale lays out and paints everything again.
    for (const char* scale : {"2", "1", "2", "1"}) {
        m_sway.swaymsg(std::string("output HEADLESS-1 scale ") + scale);
        pause_ms(150);
    }
    const std::size_t hidden_end = protocol().size();
    m_sway.swaymsg("workspace 1");
    const Pacing seen = pacing();
    EXPECT_GT(seen.frames, 0u) << "no commit asked for a frame callback";
    EXPECT_EQ(seen.early, 0u) << "commits while a frame callback was pending: " << seen.first_early;
    // Shown again, the painting that waited goes out.
    EXPECT_TRUE(wait_until([&] { return pacing().last_attach > hidden_end; }))
        << "nothing committed after the done";
    // The menu bar along the top, at scale 1 again.
    EXPECT_TRUE(wait_until([&] {
        const Box now = surface();
        const Box bar = find_colour(shot(), 0xF0F0F0, {now.left, now.top, now.right, now.top + 60});
        return bar.right - bar.left > 400;
    })) << "not painted once shown again";
}

// A press on the frame while the box is up hands the focus back to the box:
// the window system raises and focuses it, which on Wayland is an activation
// token for that press and the surface that had it, then the request.
TEST_F(OnSwayLogged, RaisingTheBoxGoesThroughAnActivationToken) {
    ASSERT_NO_FATAL_FAILURE(open_the_box());
    pause_ms(200);
    const std::size_t before = protocol().size();
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 40));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    park_pointer(area);
    std::string asked;
    EXPECT_TRUE(wait_until([&] {
        const std::string text = protocol();
        const std::size_t token = text.find(".get_activation_token(", before);
        if (token == std::string::npos) return false;
        asked = text.substr(token);
        return asked.find(".set_serial(") != std::string::npos &&
               asked.find(".set_surface(") != std::string::npos &&
               asked.find(".activate(\"") != std::string::npos;
    })) << "asked after the press: "
        << asked.substr(0, 2000);
    // sway 1.7 marks a window that asks so urgent, or focuses it.
    EXPECT_TRUE(wait_until([&] {
        const std::string tree = m_sway.swaymsg("-t get_tree");
        const std::size_t box = tree.find("\"name\": \"menu demo\"");
        if (box == std::string::npos) return false;
        const std::size_t start = tree.rfind("\"id\":", box);
        const std::string node = tree.substr(start, box - start + 2000);
        return node.find("\"urgent\": true") != std::string::npos ||
               node.find("\"focused\": true") != std::string::npos;
    })) << m_sway.swaymsg("-t get_tree");
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
}

// The pointer's shape over the frame follows a change of the output's scale
// while the pointer stays where it is: set again from a buffer at the new scale.
TEST_F(OnSwayLogged, ThePointersShapeIsSetAgainAtANewScale) {
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 60, area.top + 60));
    std::string cursor;  // "wl_surface@N", the shape's surface
    ASSERT_TRUE(wait_until([&] {
        const std::string text = protocol();
        const std::size_t at = text.find(".set_cursor(");
        const std::size_t surface = text.find("wl_surface@", at);
        if (at == std::string::npos || surface == std::string::npos) return false;
        cursor = text.substr(surface, text.find(',', surface) - surface);
        return true;
    })) << "no shape was set for the pointer";
    const std::size_t before = protocol().size();
    m_sway.swaymsg("output HEADLESS-1 scale 2");
    const std::string scaled = " -> " + cursor + ".set_buffer_scale(2)";
    EXPECT_TRUE(wait_until([&] { return protocol().find(scaled, before) != std::string::npos; }))
        << "the shape stayed at the old scale";
}

class OnSwaySignals : public OnSwayLogged, public ::testing::WithParamInterface<SignalCase> {
  protected:
    // The object of `kind` ("xdg_popup@") last made before `end` in the log.
    static std::string last_made(const std::string& log, const std::string& kind, std::size_t end) {
        const std::size_t at = log.rfind("new id " + kind, end);
        if (at == std::string::npos) return {};
        const std::size_t start = at + 7;
        return log.substr(start, log.find_first_of(",)", start) - start);
    }
};

// As in a terminal: the windows hear of the session's end, the display is
// closed cleanly (what is shown is destroyed by us, then the connection
// goes), then the process ends by the signal and says nothing.
TEST_P(OnSwaySignals, EndTheSessionThenEndByTheSignal) {
    const std::string frame = frame_toplevel();
    ASSERT_FALSE(frame.empty());
    std::string open;
    if (GetParam().open != SignalCase::Nothing) {
        for (unsigned key : {KEY_F10, KEY_DOWN}) {
            ASSERT_TRUE(m_keys.tap(key));
            pause_ms(100);
        }
        ASSERT_TRUE(wait_until([&] { return count(".get_popup(") > 0; })) << "no drop-down";
        if (GetParam().open == SignalCase::Box) {
            ASSERT_TRUE(m_keys.tap(KEY_ENTER));
            ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "no box";
            const std::string log = protocol();
            const std::size_t title = log.rfind(".set_title(\"menu demo\")");
            ASSERT_NE(title, std::string::npos);
            open = log.substr(log.rfind("xdg_toplevel@", title),
                              title - log.rfind("xdg_toplevel@", title));
        } else {
            open = last_made(protocol(), "xdg_popup@", std::string::npos);
        }
        ASSERT_FALSE(open.empty());
    }
    const std::size_t before = protocol().size();
    ASSERT_EQ(::kill(m_app.pid(), GetParam().signal), 0);
    const std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 128 + GetParam().signal);
    const std::string log = protocol();
    const std::string after = log.substr(std::min(before, log.size()));
    EXPECT_NE(after.find(frame + ".destroy()"), std::string::npos) << after;
    if (!open.empty()) {
        EXPECT_NE(after.find(open + ".destroy()"), std::string::npos) << after;
    }
    // Standard error is the protocol log here: nothing else was written to it.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.empty() || line[0] == '[') << "printed: " << line;
    }
    EXPECT_TRUE(wait_tree("\"app_id\": \"" QUORLIN_APP_ID "\"", false)) << "left on the screen";
}

INSTANTIATE_TEST_SUITE_P(Sway, OnSwaySignals, session_end_signal_cases(), signal_case_name);

// CPU time a process has used, in clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

// Nothing to do, at rest and with a drop-down open after a repeated key: no
// descriptor or deadline of ours stays ready.
TEST_F(OnSway, IdleCostsNoCPUAtRestOrWithAMenuOpen) {
    for (bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "with a menu open" : "at rest");
        if (menu) {
            ASSERT_TRUE(m_keys.tap(KEY_F10));
            ASSERT_TRUE(m_keys.send(KEY_DOWN, true));
            pause_ms(400);  // past the compositor's repeat delay
            ASSERT_TRUE(m_keys.send(KEY_DOWN, false));
        }
        pause_ms(300);
        const long before = cpu_ticks(m_app.pid());
        pause_ms(2000);
        const long after = cpu_ticks(m_app.pid());
        ASSERT_GE(before, 0);
        EXPECT_LE(after - before, 1) << "an idle application spends no CPU";
    }
}

TEST_F(OnSway, OurCloseBoxEndsWithZero) {
    Compositor::Image image;
    const Box caption = our_caption(&image);
    ASSERT_FALSE(caption.empty());
    // The close box: the dark marks at the caption's right end.
    Box mark{caption.right, caption.bottom, caption.right - 60, caption.top};
    for (int y = caption.top; y <= caption.bottom; ++y)
        for (int x = caption.right - 60; x <= caption.right; ++x)
            if (dark(image.at(x, y))) {
                mark.left = std::min(mark.left, x);
                mark.right = std::max(mark.right, x);
                mark.top = std::min(mark.top, y);
                mark.bottom = std::max(mark.bottom, y);
            }
    ASSERT_FALSE(mark.empty()) << "no close box";
    ASSERT_TRUE(m_pointer.move_to((mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the close box left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, CloseFromTheCompositorEndsWithZero) {
    m_sway.swaymsg("'[app_id=" QUORLIN_APP_ID "] kill'");
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the compositor's close left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, AltF4EndsWithZero) {
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 left it running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

TEST_F(OnSway, LostCompositorEndsTheRunWithOneLineNamingIt) {
    m_sway.kill_now();
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << m_app.errors();
    EXPECT_EQ(std::count(m_app.errors().begin(), m_app.errors().end(), '\n'), 1) << m_app.errors();
    EXPECT_NE(m_app.errors().find(m_sway.socket_name()), std::string::npos) << m_app.errors();
}

// A compositor that stops answering while we run is not a fault: no bound
// of start-up ends the run then, with the box up or not, and a signal still
// ends it as it would otherwise.
TEST_F(OnSway, AStoppedCompositorIsWaitedForAndASignalStillEndsTheRun) {
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New: the box
        ASSERT_TRUE(m_keys.tap(key));
        pause_ms(100);
    }
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\""));
    ASSERT_EQ(::kill(m_sway.pid(), SIGSTOP), 0);
    // Longer than any bound of start-up.
    const std::optional<int> early = m_app.wait_exit(6500);
    EXPECT_FALSE(early) << "ended while the compositor was only stopped: " << m_app.errors();
    if (!early) ::kill(m_app.pid(), SIGTERM);
    const std::optional<int> status = early ? early : m_app.wait_exit(3000);
    ::kill(m_sway.pid(), SIGCONT);
    ASSERT_TRUE(status) << "SIGTERM left it running";
    EXPECT_EQ(*status, 128 + SIGTERM) << m_app.errors();
}

// What the client asked of the compositor, from its protocol log: the box is
// a toplevel whose parent is the frame's, and a menu is a popup that grabs.
TEST(OnSwayProtocol, TheBoxIsAChildOfTheFrameAndTheMenuGrabs) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    std::string error;
    VirtualKeyboard keys;
    App app;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    ASSERT_TRUE(keys.connect(sway.socket_path(), error)) << error;
    const std::string log = sway.runtime_dir() + "/protocol.log";
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland", log));
    auto tree_has = [&](const std::string& text) {
        for (int waited = 0; waited < 5000; waited += 40) {
            if (sway.swaymsg("-t get_tree").find(text) != std::string::npos) return true;
            pause_ms(40);
        }
        return false;
    };
    ASSERT_TRUE(tree_has("\"name\": \"Quorlin Example\""));
    pause_ms(200);
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(keys.tap(key));
        pause_ms(60);
    }
    ASSERT_TRUE(tree_has("\"name\": \"menu demo\""));
    ASSERT_TRUE(keys.tap(KEY_ENTER));
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_DOWN, KEY_ENTER}) {  // File, Exit
        pause_ms(60);
        ASSERT_TRUE(keys.tap(key));
    }
    std::optional<int> status = app.wait_exit(5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The toplevel a title was set on, as "xdg_toplevel@N".
    auto titled = [&](const std::string& title) {
        std::size_t at = text.find(".set_title(\"" + title + "\")");
        if (at == std::string::npos) return std::string();
        std::size_t start = text.rfind("xdg_toplevel@", at);
        return text.substr(start, at - start);
    };
    const std::string frame = titled("Quorlin Example"), box = titled("menu demo");
    ASSERT_FALSE(frame.empty()) << text.substr(0, 2000);
    ASSERT_FALSE(box.empty());
    EXPECT_NE(text.find(box + ".set_parent(" + frame + ")"), std::string::npos);
    EXPECT_NE(text.find(frame + ".set_app_id(\"" QUORLIN_APP_ID "\")"), std::string::npos);
    // The drop-down grabbed with the serial of a key it was given, before
    // its first commit.
    std::size_t grab = text.find(".grab(wl_seat@");
    ASSERT_NE(grab, std::string::npos) << "no popup took a grab";
    const std::string serial =
        text.substr(text.find(", ", grab) + 2, text.find(')', grab) - text.find(", ", grab) - 2);
    EXPECT_NE(text.rfind(".key(" + serial + ", ", grab), std::string::npos)
        << "the grab's serial " << serial << " is no key's";
    const std::string popup =
        text.substr(text.rfind("xdg_popup@", grab), grab - text.rfind("xdg_popup@", grab));
    const std::size_t made = text.rfind(".get_popup(new id " + popup + ",", grab);
    ASSERT_NE(made, std::string::npos);
    // Its wl_surface, from the get_xdg_surface that made the popup's xdg_surface.
    const std::size_t xdg = text.rfind(".get_xdg_surface(new id ", made);
    ASSERT_NE(xdg, std::string::npos);
    const std::size_t wl = text.find("wl_surface@", xdg);
    const std::string surface = text.substr(wl, text.find(')', wl) - wl);
    const std::size_t first_commit = text.find(" -> " + surface + ".commit()", made);
    ASSERT_NE(first_commit, std::string::npos) << surface;
    EXPECT_LT(grab, first_commit) << "the grab came after the popup's first commit";
}

// The menu bar's highlighted title, in the output's pixels, with the output at scale.
Box highlighted_title_at(double scale) {
    Compositor sway;
    std::string error;
    VirtualKeyboard keys;
    App app;
    if (!sway.start(Compositor::Kind::Sway, error, scale) ||
        !keys.connect(sway.socket_path(), error) ||
        !app.launch(sway.runtime_dir(), sway.socket_name(), "wayland")) {
        ADD_FAILURE() << error;
        return {};
    }
    Compositor::Image image;
    for (int waited = 0; waited < 5000; waited += 50) {
        pause_ms(50);
        if (sway.screenshot(image) && !find_colour(image, 0x000000).empty()) break;
    }
    keys.tap(KEY_F10);
    Box b;
    for (int waited = 0; waited < 5000 && b.empty(); waited += 50) {
        pause_ms(50);
        if (sway.screenshot(image)) b = find_colour(image, highlight);
    }
    return b;
}

TEST(OnSwayScaled, BuffersAndTextFollowTheOutputScale) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    const Box one = highlighted_title_at(1);
    const Box two = highlighted_title_at(2);
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    const int w1 = one.right - one.left + 1, h1 = one.bottom - one.top + 1;
    const int w2 = two.right - two.left + 1, h2 = two.bottom - two.top + 1;
    // Drawn at twice the pixels, not scaled up by the compositor: the same
    // layout, each edge exactly doubled, give or take the rounding of text.
    EXPECT_NEAR(h2, 2 * h1, 2);
    EXPECT_NEAR(w2, 2 * w1, 4);
    // At 1.5 this sway announces 2 and scales our buffer down to the output.
    const Box three_halves = highlighted_title_at(1.5);
    ASSERT_FALSE(three_halves.empty());
    EXPECT_NEAR(three_halves.bottom - three_halves.top + 1, 1.5 * h1, 2);
    std::printf("highlighted title: %dx%d at 1, %dx%d at 2, %dx%d at 1.5\n", w1, h1, w2, h2,
                three_halves.right - three_halves.left + 1,
                three_halves.bottom - three_halves.top + 1);
}

// The app on a sway of its own with the box up, moved to the output's corner.
struct BoxUp {
    Compositor sway;
    VirtualKeyboard keys;
    App app;
    std::string error;

    bool start(double scale) {
        if (!sway.start(Compositor::Kind::Sway, error, scale) ||
            !keys.connect(sway.socket_path(), error) ||
            !app.launch(sway.runtime_dir(), sway.socket_name(), "wayland"))
            return false;
        if (!tree_has("\"name\": \"Quorlin Example\"")) return fail("no frame");
        pause_ms(300);
        for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
            keys.tap(key);
            pause_ms(100);
        }
        if (!tree_has("\"name\": \"menu demo\"")) return fail("no box");
        return true;
    }
    bool fail(const std::string& what) {
        error = what + "; " + app.errors();
        return false;
    }
    bool tree_has(const std::string& text) {
        for (int waited = 0; waited < 5000; waited += 40) {
            if (sway.swaymsg("-t get_tree").find(text) != std::string::npos) return true;
            pause_ms(40);
        }
        return false;
    }
    // The box's pixels once they have settled: two screenshots alike.
    bool box_picture(double scale, Compositor::Image& out) {
        sway.swaymsg("'[title=\"menu demo\"] move position 0 0'");
        Compositor::Image last;
        for (int waited = 0; waited < 5000; waited += 200) {
            pause_ms(200);
            const Box b = window_rect(sway.swaymsg("-t get_tree"), "menu demo");
            Compositor::Image shot;
            if (b.empty() || !sway.screenshot(shot)) continue;
            const int left = static_cast<int>(std::lround(b.left * scale));
            const int top = static_cast<int>(std::lround(b.top * scale));
            Compositor::Image crop;
            crop.width = static_cast<int>(std::lround((b.right + 1) * scale)) - left;
            crop.height = static_cast<int>(std::lround((b.bottom + 1) * scale)) - top;
            if (left + crop.width > shot.width || top + crop.height > shot.height) continue;
            for (int y = 0; y < crop.height; ++y)
                for (int x = 0; x < crop.width; ++x)
                    crop.pixels.push_back(shot.at(left + x, top + y));
            if (crop.width == last.width && crop.height == last.height &&
                crop.pixels == last.pixels) {
                out = std::move(crop);
                return true;
            }
            last = std::move(crop);
        }
        return fail("the box never settled on screen");
    }
};

// Pixels of a and b that differ in any channel by more than antialiasing does.
int differing_pixels(const Compositor::Image& a, const Compositor::Image& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                         static_cast<int>((b.pixels[i] >> shift) & 0xFF)) > 48) {
                ++n;
                break;
            }
    return n;
}

// The output's scale changed while the box is up, 1 then 2 then 1.5: each
// time the box is drawn again at the new scale, as one started at it draws.
TEST(OnSwayScaled, AScaleChangeWithTheBoxUpRedrawsItAsAFreshStartAtThatScale) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    BoxUp changed;
    ASSERT_TRUE(changed.start(1)) << changed.error;
    for (double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        changed.sway.swaymsg("output HEADLESS-1 scale " + std::to_string(scale));
        Compositor::Image after;
        ASSERT_TRUE(changed.box_picture(scale, after)) << changed.error;
        BoxUp fresh;
        ASSERT_TRUE(fresh.start(scale)) << fresh.error;
        Compositor::Image expected;
        ASSERT_TRUE(fresh.box_picture(scale, expected)) << fresh.error;
        ASSERT_EQ(after.width, expected.width);
        ASSERT_EQ(after.height, expected.height);
        const int differing = differing_pixels(after, expected);
        std::printf("at %.1f: the box %dx%d, %d pixels unlike a fresh start\n", scale, after.width,
                    after.height, differing);
        EXPECT_LE(differing, after.width * after.height / 1000)
            << differing << " of " << after.width * after.height << " pixels differ";
        EXPECT_FALSE(changed.app.wait_exit(0)) << changed.app.errors();
    }
}

#ifdef QUORLIN_TEST_HAVE_X11
bool inside(const Box& inner, const Box& outer) {
    return !inner.empty() && inner.left >= outer.left && inner.right <= outer.right &&
           inner.top >= outer.top && inner.bottom <= outer.bottom;
}

std::string describe(const Box& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " to " + std::to_string(b.right) +
           "," + std::to_string(b.bottom);
}

// The output holding the frame taken away, with another left elsewhere, and
// then the last one taken away and a new one plugged in where it would show
// the frame's corner: each time the frame ends up wholly on an output there
// is, and painted.
TEST(OnSwayOutputs, AFrameWhoseOutputGoesAwayMovesWhollyOntoARemainingOne) {
    REQUIRE_PROGRAMS("Xvfb");
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    x11_test::XServer x;
    std::string error;
    ASSERT_TRUE(x.start(error, "3200x1200x24")) << error;
    wayland_test::XOutputs outputs;
    ASSERT_TRUE(outputs.open(x.display_name(), error)) << error;
    Compositor sway;
    sway.nest_in(x.display_name());
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    App app;
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland"));
    auto output_rect = [&](const std::string& name) {
        return window_rect(sway.swaymsg("-t get_outputs"), name, true);
    };
    auto frame = [&] { return window_rect(sway.swaymsg("-t get_tree"), "Quorlin Example", true); };
    // Wholly on `output`, with our menu bar drawn within it.
    auto settled_on = [&](const std::string& output, std::string& seen) {
        for (int waited = 0; waited < 5000; waited += 100) {
            pause_ms(100);
            const Box on = output_rect(output), f = frame();
            seen = "frame " + describe(f) + ", " + output + " " + describe(on);
            if (!inside(f, on)) continue;
            Compositor::Image image;
            if (!sway.screenshot(image)) continue;
            // The screenshot spans the outputs' layout, at the largest scale.
            Box layout = on;
            for (const char* other : {"X11-1", "X11-2", "X11-3"}) {
                const Box o = output_rect(other);
                if (o.empty()) continue;
                layout = {std::min(layout.left, o.left), std::min(layout.top, o.top),
                          std::max(layout.right, o.right), std::max(layout.bottom, o.bottom)};
            }
            const double k = double(image.width) / (layout.right - layout.left + 1);
            auto px = [&](int v, int origin) { return static_cast<int>((v - origin) * k); };
            const Box bar = find_colour(image, 0xF0F0F0,
                                        {px(f.left, layout.left), px(f.top, layout.top),
                                         px(f.right, layout.left), px(f.top + 60, layout.top)});
            if (bar.right - bar.left > (f.right - f.left) * k / 2) return true;
            seen += ", no menu bar drawn";
        }
        return false;
    };
    // Placed where they are, not packed from the origin once one goes: the
    // last overlaps a corner of where the frame was.
    sway.swaymsg("output X11-2 position 1500 0");
    sway.swaymsg("output X11-3 position 700 600 scale 2");
    std::string seen;
    ASSERT_TRUE(settled_on("X11-1", seen)) << seen;
    sway.swaymsg("create_output");
    ASSERT_FALSE(output_rect("X11-2").empty()) << sway.swaymsg("-t get_outputs");
    ASSERT_TRUE(outputs.unplug("X11-1", error)) << error;
    EXPECT_TRUE(settled_on("X11-2", seen)) << seen;
    ASSERT_TRUE(outputs.unplug("X11-2", error)) << error;
    pause_ms(300);
    sway.swaymsg("create_output");
    EXPECT_TRUE(settled_on("X11-3", seen)) << seen;
    EXPECT_FALSE(app.wait_exit(0)) << app.errors();
}
#endif

// KWin offers the fractional scale and the viewport: the frame's buffer has
// the output's pixels at the scale it prefers (in 120ths), and the viewport
// brings it back to the surface's size.
TEST(OnKWinScaled, AtAFractionalScaleTheBufferHasItsPixelsAndTheViewportTheSurfacesSize) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::KWin));
    for (double scale : {1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        Compositor kwin;
        std::string error;
        ASSERT_TRUE(kwin.start(Compositor::Kind::KWin, error, scale)) << error;
        App app;
        const std::string log = kwin.runtime_dir() + "/protocol.log";
        ASSERT_TRUE(app.launch(kwin.runtime_dir(), kwin.socket_name(), "wayland", log));
        const std::string preferred =
            ".preferred_scale(" + std::to_string(std::lround(scale * 120)) + ")";
        std::string text;
        std::size_t destination = std::string::npos;
        for (int waited = 0; waited < 10000; waited += 50) {
            pause_ms(50);
            std::ifstream in(log);
            text.assign(std::istreambuf_iterator<char>(in), {});
            const std::size_t told = text.find(preferred);
            destination = told == std::string::npos ? told : text.find(".set_destination(", told);
            if (destination != std::string::npos &&
                text.find(".commit()", destination) != text.npos)
                break;
        }
        ASSERT_NE(destination, std::string::npos) << "no viewport set after " << preferred << "\n"
                                                  << text.substr(0, 3000);
        EXPECT_FALSE(app.wait_exit(0)) << app.errors();
        // The frame's surface is the first given a viewport.
        const std::size_t viewport = text.find(".get_viewport(new id wp_viewport@");
        ASSERT_NE(viewport, std::string::npos);
        const std::size_t at = text.find("wl_surface@", viewport);
        const std::string surface = text.substr(at, text.find(')', at) - at);
        int width = 0, height = 0;
        ASSERT_EQ(
            std::sscanf(text.c_str() + destination, ".set_destination(%d, %d)", &width, &height),
            2);
        // The buffer attached for that commit, and the size it was made at.
        const std::size_t attach = text.rfind(" -> " + surface + ".attach(wl_buffer@", destination);
        ASSERT_NE(attach, std::string::npos);
        const std::size_t id = text.find("wl_buffer@", attach);
        const std::string buffer = text.substr(id, text.find(',', id) - id);
        const std::size_t made = text.rfind(".create_buffer(new id " + buffer + ",", attach);
        ASSERT_NE(made, std::string::npos) << buffer;
        int offset = 0, pixels_wide = 0, pixels_high = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + text.find(", ", made) + 2, "%d, %d, %d", &offset,
                              &pixels_wide, &pixels_high),
                  3);
        // The output is 1280x1024 in surface units at every scale (xdg-output
        // says so), and a new frame takes three quarters of it.
        EXPECT_EQ(width, 960) << "at " << scale;
        EXPECT_EQ(height, 768) << "at " << scale;
        EXPECT_NEAR(pixels_wide, width * scale, 1) << width << "x" << height;
        EXPECT_NEAR(pixels_high, height * scale, 1) << width << "x" << height;
        // Not scaled a second time by the compositor.
        const std::size_t buffer_scale = text.find(" -> " + surface + ".set_buffer_scale(", attach);
        ASSERT_LT(buffer_scale, destination);
        const std::string unscaled = " -> " + surface + ".set_buffer_scale(1)";
        EXPECT_EQ(text.compare(buffer_scale, unscaled.size(), unscaled), 0)
            << text.substr(buffer_scale, 60);
        std::printf("at %.2f: %dx%d drawn in %dx%d pixels\n", scale, width, height, pixels_wide,
                    pixels_high);
    }
}

// weston draws no decorations: the window system draws caption, close box
// and borders into the surface, as in the terminal.
TEST(OnWeston, WithoutServerDecorationsTheFrameCarriesItsOwnCaption) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Weston));
    Compositor weston;
    std::string error;
    ASSERT_TRUE(weston.start(Compositor::Kind::Weston, error)) << error;
    App app;
    ASSERT_TRUE(app.launch(weston.runtime_dir(), weston.socket_name(), "wayland"));
    Box caption;
    Compositor::Image image;
    for (int waited = 0; waited < 5000 && caption.empty(); waited += 100) {
        pause_ms(100);
        if (!weston.screenshot(image)) continue;
        caption = find_colour(image, 0x99B4D1);                       // active caption
        if (caption.empty()) caption = find_colour(image, 0xBFCDDB);  // inactive
    }
    ASSERT_FALSE(caption.empty()) << "no caption of ours on screen";
    EXPECT_GT(caption.right - caption.left, 400) << "the caption spans the frame";
    EXPECT_GE(caption.bottom - caption.top, 14);
    EXPECT_LE(caption.bottom - caption.top, 40);
    // The title and the close box are text in the caption.
    int dark_left = 0, dark_right = 0;
    const int middle = (caption.left + caption.right) / 2;
    for (int y = caption.top; y <= caption.bottom; ++y)
        for (int x = caption.left; x <= caption.right; ++x)
            if (dark(image.at(x, y))) ++(x < middle ? dark_left : dark_right);
    EXPECT_GT(dark_left, 20) << "no title";
    EXPECT_GT(dark_right, 4) << "no close box";
    EXPECT_FALSE(app.wait_exit(0));
}

TEST(WaylandFaults, NoCompositorThereEndsAtOnceNamingWaylandDisplay) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorlin-nowhere-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    ASSERT_TRUE(dir);
    App app;
    ASSERT_TRUE(app.launch(dir, "nowhere-0", "wayland"));
    std::optional<int> status = app.wait_exit(5000);
    rmdir(dir);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
    EXPECT_NE(app.errors().find("'nowhere-0'"), std::string::npos) << app.errors();
    EXPECT_NE(app.errors().find("WAYLAND_DISPLAY"), std::string::npos) << app.errors();
}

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

// Started from a launcher with a token, the frame's first map is activated
// with it. The frame opens on a workspace no one looks at, where sway marks
// an activated window urgent (its default for windows out of sight), so the
// compositor itself shows that it took the token.
TEST(OnSwayActivation, TheFirstMapIsActivatedWithTheLaunchersToken) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    sway.add_config("assign [app_id=\"" QUORLIN_APP_ID "\"] workspace 2");
    std::string error;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    TokenSource launcher;
    const std::string token = launcher.token(sway.socket_path());
    ASSERT_FALSE(token.empty()) << "sway gave no activation token";

    App app;
    app.set_environment("XDG_ACTIVATION_TOKEN", token);
    const std::string log = sway.runtime_dir() + "/protocol.log";
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland", log));
    bool urgent = false;
    std::string tree;
    for (int waited = 0; waited < 5000 && !urgent; waited += 40) {
        tree = sway.swaymsg("-t get_workspaces");
        urgent = tree.find("\"urgent\": true") != std::string::npos;
        if (!urgent) pause_ms(40);
    }
    EXPECT_TRUE(urgent) << "sway never saw the frame activated\n" << tree;

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The frame's wl_surface: the one whose toplevel has the title.
    const std::string surface = wayland_test::surface_titled(text, "Quorlin Example");
    ASSERT_FALSE(surface.empty()) << text.substr(0, 2000);
    const std::size_t activate = text.find(".activate(\"" + token + "\", " + surface + ")");
    ASSERT_NE(activate, std::string::npos) << "no activate with the token for " << surface;
    // After the commit that gave the frame its first buffer: mapped.
    const std::size_t attach = text.find(" -> " + surface + ".attach(wl_buffer@");
    ASSERT_NE(attach, std::string::npos);
    EXPECT_LT(attach, activate);
    EXPECT_LT(text.find(" -> " + surface + ".commit()", attach), activate);
    EXPECT_EQ(text.find(".activate(", activate + 1), std::string::npos) << "activated twice";
}

// The back end takes both launch variables as it opens, so a child the
// application starts afterwards cannot report itself with the launcher's.
TEST(OnSwayActivation, OpeningTakesTheLaunchVariablesFromTheEnvironment) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    std::string error;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    setenv("XDG_RUNTIME_DIR", sway.runtime_dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway.socket_name().c_str(), 1);
    setenv("XDG_ACTIVATION_TOKEN", "token-from-a-launcher", 1);
    setenv("DESKTOP_STARTUP_ID", "id-from-a-launcher", 1);
    auto backend = display::wayland::open_wayland_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(std::system("test -z \"${XDG_ACTIVATION_TOKEN+set}${DESKTOP_STARTUP_ID+set}\""), 0)
        << "a child still sees the launcher's token";
}

// KWin headless with no decoration plugin, so that decorations are left to
// us and our caption is drawn; its fake input for a pointer and keys, the
// client's protocol logged, and scripts to drive it and to say what it did.
class OnKWin : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::KWin));
        m_kwin.add_config("[org.kde.kdecoration2]\nNoPlugin=true");
        for (const std::string& lines : m_config) m_kwin.add_config(lines);
        if (!m_rules.empty()) m_kwin.add_kwin_rules(m_rules);
        std::string error;
        ASSERT_TRUE(m_kwin.start(Compositor::Kind::KWin, error, m_scale)) << error;
        ASSERT_TRUE(m_input.connect(m_kwin, error)) << error;
        if (m_launch_token) {
            m_token = m_launcher.token(m_kwin.socket_path());
            ASSERT_EQ(m_token.rfind("kwin-", 0), 0u) << "KWin gave no token: " << m_token;
            m_app.set_environment("XDG_ACTIVATION_TOKEN", m_token);
        }
        m_log = m_kwin.runtime_dir() + "/protocol.log";
        ASSERT_TRUE(m_app.launch(m_kwin.runtime_dir(), m_kwin.socket_name(), "wayland", m_log));
        ASSERT_TRUE(wait_until([&] { return !window("Quorlin Example").box.empty(); }))
            << m_kwin.log();
        m_frame = wayland_test::surface_titled(protocol(), "Quorlin Example");
        ASSERT_FALSE(m_frame.empty());
        // Painted, as the size KWin gave it.
        ASSERT_TRUE(wait_until([&] { return !attached().empty(); })) << protocol();
    }

    std::string protocol() const {
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::size_t count(const std::string& what) const {
        return wayland_test::count(protocol(), what);
    }
    // The size of the frame's latest buffer, "WxH".
    std::string attached() const { return wayland_test::attached_size(protocol(), m_frame); }
    // Every configure of the frame's is acked, and the last committed to
    // when `committed`.
    bool answered(bool committed = true) const {
        const std::string text = protocol();
        const std::size_t made = text.find(", " + m_frame + ")", text.find(".get_xdg_surface("));
        const std::size_t id = text.rfind("xdg_surface@", made);
        if (made == std::string::npos || id == std::string::npos) return false;
        const std::string xdg = text.substr(id, made - id);
        const std::size_t ack = text.rfind(" -> " + xdg + ".ack_configure(");
        return ack != std::string::npos &&
               wayland_test::count(text, "] " + xdg + ".configure(") ==
                   wayland_test::count(text, " -> " + xdg + ".ack_configure(") &&
               (!committed || text.find(" -> " + m_frame + ".commit()", ack) != std::string::npos);
    }

    // A window as KWin has it, by its caption: where its frame is and
    // whether it is the active window.
    struct Placed {
        Box box;
        bool active = false;
    };
    Placed window(const std::string& caption) {
        const std::optional<std::string> said = m_kwin.kwin_script(
            "const windows = workspace.clientList();\n"
            "for (let i = 0; i < windows.length; ++i) {\n"
            "    const w = windows[i], g = w.frameGeometry;\n"
            "    if (w.caption == '" +
            caption +
            "')\n"
            "        print('at', g.x, g.y, g.width, g.height, workspace.activeClient == w);\n"
            "}");
        Placed p;
        int x = 0, y = 0, width = 0, height = 0;
        char active[8] = {};
        if (said && std::sscanf(said->c_str(), "at %d %d %d %d %7s", &x, &y, &width, &height,
                                active) == 5) {
            p.box = {x, y, x + width - 1, y + height - 1};
            p.active = std::strcmp(active, "true") == 0;
        }
        return p;
    }
    // Runs `code` on our frame, as `frame` in KWin's script.
    bool on_frame(const std::string& code) {
        return m_kwin
            .kwin_script(
                "const windows = workspace.clientList();\n"
                "for (let i = 0; i < windows.length; ++i) {\n"
                "    const frame = windows[i];\n"
                "    if (frame.caption == 'Quorlin Example') { " +
                code + " }\n}")
            .has_value();
    }
    bool double_click(int x, int y) {
        return m_input.move_to(x, y) && m_input.click(BTN_LEFT) && m_input.click(BTN_LEFT);
    }

    std::vector<std::string> m_config;  // kwinrc lines, for the start
    std::string m_rules;                // KWin's window rules, for the start
    double m_scale = 1.0;
    bool m_launch_token = false;  // started as a launcher would, with a token of KWin's
    Compositor m_kwin;
    KWinInput m_input;
    TokenSource m_launcher;
    std::string m_token;
    std::string m_log;
    std::string m_frame;  // the frame's wl_surface@N
    App m_app;
};

// While the frame is shown, a walk along the menu bar repaints it again and
// again, KWin's output changing its scale has it drawn anew at each, and KWin
// maximising and restoring it sizes it anew; while it is minimised, KWin
// sends no frame done, and only its configures are answered by commits.
// Never a commit while a frame callback is pending, unless it answers a
// configure.
TEST_F(OnKWin, CommitsWaitForTheFrameCallbacksDone) {
    ASSERT_TRUE(m_input.tap(KEY_F10));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m_input.tap(KEY_RIGHT));
        pause_ms(30);
    }
    ASSERT_TRUE(m_input.tap(KEY_ESC));
    ASSERT_TRUE(m_input.tap(KEY_ESC));
    struct Step {
        double scale;        // of the output, or 0: KWin's script on the frame
        const char* code;    // that script
        const char* size;    // of the buffer then
        const char* placed;  // the frame's size in KWin, in the output's units
    };
    // At scale 2 the output is 640x512 and KWin fits the frame to it.
    static constexpr Step shown[] = {
        {2.0, nullptr, "1280x1024", "640x512"},
        {1.5, nullptr, "960x768", "640x512"},
        {1.0, nullptr, "960x768", "960x768"},
        {0, "frame.setMaximize(true, true);", "1280x1024", "1280x1024"},
        {0, "frame.setMaximize(false, false);", "960x768", "960x768"},
    };
    auto take = [&](const Step& step) {
        std::string error;
        if (step.scale) {
            ASSERT_TRUE(m_kwin.kwin_output_scale(step.scale, error)) << error;
        } else {
            ASSERT_TRUE(on_frame(step.code));
        }
        std::string placed;
        EXPECT_TRUE(wait_until([&] {
            const Box frame = window("Quorlin Example").box;
            placed = std::to_string(frame.right - frame.left + 1) + "x" +
                     std::to_string(frame.bottom - frame.top + 1);
            return attached() == step.size && placed == step.placed && answered();
        })) << (step.code ? step.code : "a new scale")
            << " left a buffer of " << attached() << ", in KWin " << placed;
    };
    for (const Step& step : shown) ASSERT_NO_FATAL_FAILURE(take(step));
    ASSERT_TRUE(on_frame("frame.minimized = true;"));
    // Its configure, no longer active, acked.
    ASSERT_TRUE(wait_until([&] { return !window("Quorlin Example").active && answered(false); }));
    const std::size_t hidden = protocol().size();
    for (const Step& step : {shown[3], shown[4]}) ASSERT_NO_FATAL_FAILURE(take(step));
    const std::size_t hidden_end = protocol().size();
    ASSERT_TRUE(on_frame("frame.minimized = false;"));
    const std::string text = protocol();
    const Pacing seen = wayland_test::pacing(text);
    EXPECT_GT(seen.frames, 10u) << "the walk and the sizes asked for few frame callbacks";
    EXPECT_EQ(seen.early, 0u) << "commits while a frame callback was pending: " << seen.first_early;
    const std::string hidden_part = text.substr(hidden, hidden_end - hidden);
    EXPECT_EQ(hidden_part.find(".done("), std::string::npos)
        << "KWin sent a frame done to a minimised window: the wait was not tried";
    const std::size_t commits = wayland_test::count(hidden_part, " -> " + m_frame + ".commit()");
    EXPECT_GE(commits, 2u) << "minimised, the new sizes were not committed";
    EXPECT_LE(commits, wayland_test::count(hidden_part, ".ack_configure("))
        << "minimised, a commit answered no configure: " << hidden_part;
    // Shown again, KWin's done comes, to the frame at the size it was restored to.
    EXPECT_TRUE(wait_until([&] {
        return protocol().find(".done(", hidden_end) != std::string::npos;
    })) << "no frame done once shown again";
    EXPECT_EQ(attached(), "960x768");
}

// KWin takes the activation away and gives it back (its script, as a click
// on another application and back would): each configure is answered by a
// commit, and the frame is drawn again, its caption inactive, then active.
// A configure that changes nothing drawn is answered by a commit too.
TEST_F(OnKWin, ActivationTakenAwayAndGivenBackRedrawsTheFrameEachTime) {
    ASSERT_TRUE(wait_until([&] { return window("Quorlin Example").active && answered(); }))
        << "KWin has it " << (window("Quorlin Example").active ? "active" : "inactive")
        << "; its configures " << (answered() ? "answered" : "not all answered by a commit");
    struct Step {
        const char* code;
        bool active;
    };
    static constexpr Step steps[] = {{"workspace.activeClient = null;", false},
                                     {"workspace.activeClient = frame;", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        const std::size_t before = count(" -> " + m_frame + ".attach(");
        ASSERT_TRUE(step.active ? on_frame(step.code) : m_kwin.kwin_script(step.code).has_value());
        EXPECT_TRUE(wait_until([&] {
            return window("Quorlin Example").active == step.active && answered() &&
                   count(" -> " + m_frame + ".attach(") > before;
        })) << "KWin has it "
            << (window("Quorlin Example").active ? "active" : "inactive") << "; its configures "
            << (answered() ? "answered" : "not all answered by a commit");
    }
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// KWin maximises the frame (its script, as its own shortcut or menu would):
// our buffer takes the output's size, and the window system takes the state,
// so our caption's double-click then asks to restore, and a second one to
// maximise again, which KWin grants each time. Restored, the frame has the
// size it had before.
TEST_F(OnKWin, AMaximiseKWinGrantsIsTheWindowSystemsShowStateAndOurCaptionRestores) {
    struct Step {
        const char* what;
        const char* code;       // in KWin's script on the frame, or a double-click on our caption
        const char* size;       // of the frame's buffer then, and of its frame in KWin
        int maximise, restore;  // how many of each the client has asked for after it
    };
    static constexpr Step steps[] = {
        {"KWin maximises it", "frame.setMaximize(true, true);", "1280x1024", 0, 0},
        {"a double-click on our caption restores it", nullptr, "960x768", 0, 1},
        {"another maximises it again", nullptr, "1280x1024", 1, 1},
        {"KWin restores it", "frame.setMaximize(false, false);", "960x768", 1, 1},
    };
    const std::string toplevel = wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    ASSERT_FALSE(toplevel.empty());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.code) {
            ASSERT_TRUE(on_frame(step.code));
        } else {
            // On our caption, well inside the frame.
            const Box frame = window("Quorlin Example").box;
            ASSERT_TRUE(double_click(frame.left + 200, frame.top + 10));
            ASSERT_TRUE(m_input.move_to(1275, 1020));
        }
        std::string placed;
        EXPECT_TRUE(wait_until([&] {
            const Box frame = window("Quorlin Example").box;
            placed = std::to_string(frame.right - frame.left + 1) + "x" +
                     std::to_string(frame.bottom - frame.top + 1);
            return attached() == step.size && placed == step.size &&
                   count(" -> " + toplevel + ".set_maximized()") == std::size_t(step.maximise) &&
                   count(" -> " + toplevel + ".unset_maximized()") == std::size_t(step.restore);
        })) << "buffer "
            << attached() << ", in KWin " << placed << "; asked " << count(".set_maximized()")
            << " to maximise, " << count(".unset_maximized()") << " to restore";
    }
    EXPECT_EQ(wayland_test::pacing(protocol()).early, 0u);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// A window rule of KWin's forbids maximising the frame: KWin refuses our
// caption's request, and its own script's. The refusal is the window
// system's picture too: each double-click asks to maximise, none to restore,
// and the frame keeps the one size it had.
class OnKWinRuled : public OnKWin {
  protected:
    void SetUp() override {
        m_rules =
            "[General]\ncount=1\nrules=1\n"
            "[1]\nDescription=never maximised\nwmclass=" QUORLIN_APP_ID
            "\nwmclassmatch=1\n"
            "maximizehoriz=false\nmaximizehorizrule=2\nmaximizevert=false\nmaximizevertrule=2";
        OnKWin::SetUp();
    }
};

TEST_F(OnKWinRuled, AMaximiseKWinRefusesLeavesTheFrameNormal) {
    const std::string toplevel = wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    ASSERT_FALSE(toplevel.empty());
    const Box before = window("Quorlin Example").box;
    ASSERT_FALSE(before.empty());
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE(asked);
        ASSERT_TRUE(double_click(before.left + 200, before.top + 10));
        ASSERT_TRUE(m_input.move_to(1275, 1020));
        EXPECT_TRUE(wait_until([&] {
            return count(" -> " + toplevel + ".set_maximized()") == std::size_t(asked);
        })) << "asked "
            << count(".set_maximized()") << " to maximise";
        ASSERT_TRUE(on_frame("frame.setMaximize(true, true);"));
        pause_ms(200);  // a size KWin would give has come by now
        EXPECT_EQ(count(".unset_maximized()"), 0u);
        const Box now = window("Quorlin Example").box;
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
    }
    EXPECT_EQ(wayland_test::buffer_sizes(protocol()), std::set<std::string>{"960x768"});
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// A press on the frame while the box is up: KWin activates the frame for it
// (the keyboard goes there), grants a token to the surface it has just
// activated, and the box, activated with it, has the keyboard back.
TEST_F(OnKWin, RaisingTheBoxGoesThroughAnActivationTokenKWinHonours) {
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(m_input.tap(key));
        pause_ms(60);
    }
    Placed box;
    ASSERT_TRUE(wait_until([&] { return (box = window("menu demo")).active; })) << protocol();
    const std::string box_surface = wayland_test::surface_titled(protocol(), "menu demo");
    ASSERT_FALSE(box_surface.empty());
    const Box frame = window("Quorlin Example").box;
    // Inside the frame's client area, clear of the box.
    const int x = frame.left + 40, y = frame.bottom - 40;
    ASSERT_TRUE(x < box.box.left || x > box.box.right || y < box.box.top || y > box.box.bottom);
    const std::size_t before = protocol().size();
    ASSERT_TRUE(m_input.move_to(x, y));
    ASSERT_TRUE(m_input.click(BTN_LEFT));
    // The surfaces the keyboard entered, in turn, from `from` on.
    std::string after;
    auto keyboard_entered = [&](std::size_t from) {
        std::vector<std::string> surfaces;
        for (std::size_t at = after.find("wl_keyboard@", from); at != std::string::npos;
             at = after.find("wl_keyboard@", at + 1)) {
            const std::size_t end = after.find('\n', at);
            const std::string line = after.substr(at, end - at);
            const std::size_t surface = line.find("wl_surface@");
            if (line.find(".enter(") != std::string::npos && surface != std::string::npos)
                surfaces.push_back(line.substr(surface, line.find(',', surface) - surface));
        }
        return surfaces;
    };
    EXPECT_TRUE(wait_until([&] {
        after = protocol().substr(before);
        const std::size_t activate = after.find(".activate(\"");
        return activate != std::string::npos && !keyboard_entered(activate).empty();
    })) << after.substr(0, 3000);
    // KWin moved the keyboard to the frame for the press, then back to the box.
    const std::size_t token = after.find(".get_activation_token(");
    ASSERT_NE(token, std::string::npos);
    EXPECT_EQ(keyboard_entered(0), (std::vector<std::string>{m_frame, box_surface}))
        << after.substr(0, 3000);
    EXPECT_NE(after.find(".set_surface(" + m_frame + ")", token), std::string::npos);
    EXPECT_NE(after.find(".set_serial(", token), std::string::npos);
    const std::size_t given = after.find(".done(\"", token);
    ASSERT_NE(given, std::string::npos);
    const std::string value = after.substr(given + 7, after.find('"', given + 7) - given - 7);
    EXPECT_EQ(value.rfind("kwin-", 0), 0u) << "KWin did not grant the token: " << value;
    const std::size_t activate = after.find(".activate(\"" + value + "\", " + box_surface + ")");
    EXPECT_NE(activate, std::string::npos) << after.substr(token, 2000);
    EXPECT_EQ(keyboard_entered(activate), std::vector<std::string>{box_surface})
        << "the box had the keyboard back before it asked";
    EXPECT_TRUE(wait_until([&] { return window("menu demo").active; }))
        << "KWin left the frame active";
    ASSERT_TRUE(m_input.tap(KEY_ENTER));  // OK
    EXPECT_TRUE(wait_until([&] { return window("menu demo").box.empty(); }));
}

// Started as a launcher starts it, with a token KWin gave: the frame's first
// map is activated with that token, after the commit that mapped it, and
// KWin has it active. KWin 5.27 activates a new window itself as it maps,
// whatever its focus-stealing prevention (tried at its highest, with another
// program's window active), so the token cannot be what activates it: KWin's
// own log says what it made of the request.
class OnKWinLaunched : public OnKWin {
  protected:
    void SetUp() override {
        m_launch_token = true;
        OnKWin::SetUp();
    }
};

TEST_F(OnKWinLaunched, TheFirstMapIsActivatedWithTheLaunchersToken) {
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = protocol();
        return text.find(".activate(") != std::string::npos;
    })) << "no activation asked for: "
        << text.substr(0, 3000);
    const std::size_t activate = text.find(".activate(\"" + m_token + "\", " + m_frame + ")");
    ASSERT_NE(activate, std::string::npos) << "no activate with " << m_token << " for " << m_frame;
    const std::size_t attach = text.find(" -> " + m_frame + ".attach(wl_buffer@");
    ASSERT_NE(attach, std::string::npos);
    EXPECT_LT(text.find(" -> " + m_frame + ".commit()", attach), activate);
    EXPECT_EQ(text.find(".activate(", activate + 1), std::string::npos) << "activated twice";
    EXPECT_TRUE(wait_until([&] { return window("Quorlin Example").active; }));
    // KWin's word on it: the frame's activation, asked for with its token.
    std::string heard;
    EXPECT_TRUE(wait_until([&] {
        const std::string said = m_kwin.log();
        const std::size_t at = said.find("(provided token:  \"" + m_token + "\"");
        if (at == std::string::npos) return false;
        const std::size_t line = said.rfind('\n', at) + 1;
        heard = said.substr(line, said.find('\n', at) - line);
        return true;
    })) << m_kwin.log();
    EXPECT_NE(heard.find("caption=\"Quorlin Example\""), std::string::npos) << heard;
    // It has activated the new window itself as it mapped, which ends the
    // launch and spends the token: the request finds none current.
    EXPECT_NE(heard.find("current token: \"null\""), std::string::npos) << heard;
}

// KWin 5.27 offers no cursor-shape-v1: the arrow over the frame is the
// theme's, set on the pointer's entering at the output's scale, its hot spot
// in surface units. The theme is Adwaita's: 24 pixels with the hot spot at
// (4, 4), 48 with it at (7, 7).
struct ArrowCase {
    double scale;
    unsigned hot;  // the hot spot's x and y, in surface units
};

void PrintTo(const ArrowCase& c, std::ostream* os) {
    *os << "at scale " << c.scale;
}

class OnKWinPointer : public OnKWin, public ::testing::WithParamInterface<ArrowCase> {
  protected:
    void SetUp() override {
        m_scale = GetParam().scale;
        OnKWin::SetUp();
    }
};

TEST_P(OnKWinPointer, TheArrowIsTheThemesAtTheOutputsScale) {
    const Box frame = window("Quorlin Example").box;
    ASSERT_TRUE(m_input.move_to(frame.left + 300, frame.top + 300));
    std::string text;
    std::size_t set = std::string::npos;
    ASSERT_TRUE(wait_until([&] {
        text = protocol();
        set = text.find(".set_cursor(");
        return set != std::string::npos;
    })) << "no shape set for the pointer: "
        << text.substr(0, 3000);
    if (text.find("\"wp_cursor_shape_manager_v1\"") != std::string::npos) {
        EXPECT_NE(text.find(".set_shape("), std::string::npos) << "offered, and not used";
        return;
    }
    const std::size_t enter = text.rfind("wl_pointer@", set);
    ASSERT_NE(enter, std::string::npos);
    unsigned serial = 0, hot_x = 0, hot_y = 0;
    char surface[32] = {};
    ASSERT_EQ(std::sscanf(text.c_str() + text.find(".set_cursor(", set),
                          ".set_cursor(%u, %31[^,], %u, %u)", &serial, surface, &hot_x, &hot_y),
              4)
        << text.substr(set, 80);
    const std::size_t entered = text.rfind(".enter(" + std::to_string(serial) + ", " + m_frame);
    EXPECT_NE(entered, std::string::npos) << "not the serial of the pointer's entering the frame";
    const int scale = static_cast<int>(std::lround(GetParam().scale));
    EXPECT_NE(text.rfind(" -> " + std::string(surface) + ".set_buffer_scale(" +
                             std::to_string(scale) + ")",
                         set),
              std::string::npos);
    const std::string size = wayland_test::attached_size(text, surface);
    EXPECT_EQ(size, std::to_string(24 * scale) + "x" + std::to_string(24 * scale))
        << "not the theme's arrow at its size of 24";
    EXPECT_EQ(hot_x, GetParam().hot);
    EXPECT_EQ(hot_y, GetParam().hot);
}

INSTANTIATE_TEST_SUITE_P(Scales, OnKWinPointer,
                         ::testing::Values(ArrowCase{1.0, 4}, ArrowCase{2.0, 3}),
                         [](const auto& info) { return info.param.scale > 1 ? "Two" : "One"; });

// The keyboard's keymap Russian then US, the Russian active: the F and N
// keys type Cyrillic letters, and still open File and choose New. US alone
// is the same as before.
struct LayoutCase {
    const char* name;
    const char* layouts;
};

class OnSwayLayouts : public OnSway, public ::testing::WithParamInterface<LayoutCase> {
  protected:
    OnSwayLayouts() {
        m_layouts = GetParam().layouts;
        m_logged = true;
    }
};

TEST_P(OnSwayLayouts, AltFOpensFileAndNOpensTheBox) {
    ASSERT_EQ(protocol().find(".get_popup("), std::string::npos);
    ASSERT_TRUE(m_keys.tap(KEY_F, {KEY_LEFTALT}));
    EXPECT_TRUE(wait_until([&] { return protocol().find(".get_popup(") != std::string::npos; }))
        << "Alt+F opened no drop-down";
    ASSERT_TRUE(m_keys.tap(KEY_N));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "Alt+F, N showed no box";
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
}

INSTANTIATE_TEST_SUITE_P(Layouts, OnSwayLayouts,
                         ::testing::Values(LayoutCase{"RussianActiveBeforeUS", "ru,us"},
                                           LayoutCase{"USAlone", "us"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compositor of the test's own on a Unix socket: it accepts one client,
// says `words` (native byte order, as the wire is) and then nothing more,
// keeping the connection open until it is killed; or it serves the client
// as `serve` does.
class FakeCompositor {
  public:
    explicit FakeCompositor(std::vector<std::uint32_t> words)
        : FakeCompositor([words](int client) {
              if (!words.empty()) [[maybe_unused]]
                  auto n = write(client, words.data(), words.size() * 4);
          }) {}
    explicit FakeCompositor(const std::function<void(int client)>& serve) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-fake-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        m_dir = pattern;
        const std::string path = m_dir + "/" + socket_name();
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 4) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) serve(client);
            for (;;) pause();
        }
        ::close(listener);
    }
    ~FakeCompositor() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    bool running() const { return m_pid > 0; }
    const std::string& runtime_dir() const { return m_dir; }
    static std::string socket_name() { return "wayland-fake"; }

  private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// A message header: the object, then the size in bytes and the opcode.
std::vector<std::uint32_t> header(std::uint32_t object, std::uint32_t size, std::uint32_t opcode) {
    return {object, size << 16 | opcode};
}

// A string argument: its length with the NUL, then its bytes padded to words.
std::vector<std::uint32_t> string_argument(const std::string& text, bool terminated = true) {
    const std::size_t length = text.size() + (terminated ? 1 : 0);
    std::vector<std::uint32_t> words(1 + (length + 3) / 4, 0);
    words[0] = static_cast<std::uint32_t>(length);
    std::memcpy(&words[1], text.data(), text.size());
    return words;
}

std::vector<std::uint32_t> message(std::uint32_t object, std::uint32_t opcode,
                                   const std::vector<std::vector<std::uint32_t>>& arguments) {
    std::vector<std::uint32_t> body;
    for (const auto& a : arguments) body.insert(body.end(), a.begin(), a.end());
    std::vector<std::uint32_t> words =
        header(object, static_cast<std::uint32_t>(8 + 4 * body.size()), opcode);
    words.insert(words.end(), body.begin(), body.end());
    return words;
}

struct FakeCase {
    const char* name;
    std::vector<std::uint32_t> says;
    const char* backend;   // QUORLIN_BACKEND, or left to choose
    const char* line_has;  // in our one line
    int within_ms;         // the run ends by then
};

void PrintTo(const FakeCase& c, std::ostream* os) {
    *os << c.name;
}

// The client's first request makes the registry, which is then object 2.
const FakeCase fake_cases[] = {
    {"Silent", {}, "wayland", "no answer to the first round trip within 5 s", 9000},
    {"SilentWithTheBackEndLeftToChoose",
     {},
     nullptr,
     "no answer to the first round trip within 5 s",
     9000},
    {"AHeaderAndNothingMore", header(1, 65532, 0), "wayland",
     "no answer to the first round trip within 5 s", 9000},
    {"ADisplayError", message(1, 0, {{1}, {1}, string_argument("quorlin test: invalid object 7")}),
     "wayland", "error 1: quorlin test: invalid object 7", 4000},
    {"AStringWithoutItsNul", message(2, 0, {{1}, string_argument("wl_compositor", false), {4}}),
     "wayland", "string not nul-terminated", 4000},
};

class WaylandFakeCompositor : public ::testing::TestWithParam<FakeCase> {};

// However the compositor fails us while we start, the run ends in bounded
// time with one line naming the display, and not by a signal.
TEST_P(WaylandFakeCompositor, EndsInBoundedTimeWithOneLineNamingTheDisplay) {
    const FakeCase& c = GetParam();
    FakeCompositor fake(c.says);
    ASSERT_TRUE(fake.running());
    App app;
    ASSERT_TRUE(app.launch(fake.runtime_dir(), FakeCompositor::socket_name(), c.backend));
    std::optional<int> status = app.wait_exit(c.within_ms);
    ASSERT_TRUE(status) << "still waiting after " << c.within_ms << " ms";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    const std::string& said = app.errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("quorlin-example: "), std::string::npos) << said;
    EXPECT_NE(said.find(FakeCompositor::socket_name()), std::string::npos) << said;
    EXPECT_NE(said.find(c.line_has), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, WaylandFakeCompositor, ::testing::ValuesIn(fake_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers every round trip and offers the globals a window needs, and never
// configures a window: what the client asks after that goes unheard.
void serve_without_configure(int client) {
    auto send = [&](const std::vector<std::uint32_t>& words) {
        return write(client, words.data(), words.size() * 4) == ssize_t(words.size() * 4);
    };
    std::vector<std::uint32_t> in;
    std::uint32_t serial = 1;
    for (;;) {
        std::uint32_t buffer[1024];
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) return;
        in.insert(in.end(), buffer, buffer + n / 4);
        while (in.size() >= 2 && (in[1] >> 16) / 4 <= in.size()) {
            const std::uint32_t object = in[0], opcode = in[1] & 0xFFFF, words = (in[1] >> 16) / 4;
            if (words < 2) return;
            if (object == 1 && opcode == 0 && words >= 3) {  // sync: done, and its id is free
                if (!send(message(in[2], 0, {{serial++}})) || !send(message(1, 1, {{in[2]}})))
                    return;
            } else if (object == 1 && opcode == 1 && words >= 3) {  // the registry
                const std::pair<const char*, std::uint32_t> globals[] = {
                    {"wl_compositor", 4}, {"wl_shm", 1}, {"xdg_wm_base", 2}};
                std::uint32_t name = 1;
                for (const auto& [interface, version] : globals)
                    if (!send(message(in[2], 0, {{name++}, string_argument(interface), {version}})))
                        return;
            }
            in.erase(in.begin(), in.begin() + words);
        }
    }
}

TEST(WaylandFaults, ACompositorThatNeverConfiguresTheFirstWindowEndsInBoundedTime) {
    FakeCompositor fake(serve_without_configure);
    ASSERT_TRUE(fake.running());
    App app;
    ASSERT_TRUE(app.launch(fake.runtime_dir(), FakeCompositor::socket_name(), "wayland"));
    std::optional<int> status = app.wait_exit(9000);
    ASSERT_TRUE(status) << "still waiting for the first configure after 9 s";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    const std::string& said = app.errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("'" + FakeCompositor::socket_name() +
                        "': no configure of the first window within 5 s"),
              std::string::npos)
        << said;
}

// A compositor that serves one window far enough to see how the client keeps
// its pace and sets the pointer's shape: the globals a frame needs, a seat
// with a pointer and one output; the toplevel configured at its first commit,
// the pointer entered at its first painted commit. Each request of note is a
// line in `log`, as it comes.
struct PacedServe {
    std::string log;
    bool cursor_shape = false;  // offers cursor-shape-v1
    bool hold_frames = false;   // withholds frame done until the scale has changed twice
    // Where the pointer enters, in 1/256 of a pixel from the frame's left or
    // top edge (x_from_right: from its right edge, -1 the last pixel), and is
    // then pressed if `press`.
    int x = 20 << 8, y = 20 << 8;
    bool x_from_right = false, y_from_bottom = false, press = false;
    std::uint32_t scale = 1;  // the output's
};

void serve_paced(int client, const PacedServe& how) {
    FILE* log = std::fopen(how.log.c_str(), "w");
    if (!log) return;
    auto note = [&](const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    };
    auto send = [&](const std::vector<std::uint32_t>& words) {
        return write(client, words.data(), words.size() * 4) == ssize_t(words.size() * 4);
    };
    std::map<std::uint32_t, std::string> objects;  // id: interface
    std::map<std::uint32_t, std::uint32_t> xdg_surface_of_toplevel, surface_of_xdg;
    std::set<std::uint32_t> configured, attached;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // callback, surface
    std::uint32_t serial = 100, output = 0;
    int buffer_width = 0, buffer_height = 0;
    int painted_commits = 0;
    enum class Phase { Starting, Held, ScaledUp, ScaledDown, Released } phase = Phase::Starting;
    std::int64_t phase_at = 0;
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    };
    auto release_frames = [&] {
        for (const auto& [callback, surface] : frames)
            if (!send(message(callback, 0, {{serial++}})) || !send(message(1, 1, {{callback}})))
                return false;
        frames.clear();
        return true;
    };
    auto scale = [&](std::uint32_t factor) {
        return output && send(message(output, 3, {{factor}})) && send(message(output, 2, {}));
    };
    // A string argument's text, and how many words it takes.
    auto string_at = [](const std::uint32_t* words, std::size_t& taken) {
        const std::uint32_t length = words[0];
        taken = 1 + (length + 3) / 4;
        return length ? std::string(reinterpret_cast<const char*>(words + 1), length - 1)
                      : std::string();
    };
    std::vector<std::uint32_t> in;
    for (;;) {
        // Under test control: the scale changes while frames are held, then
        // the done comes.
        if (how.hold_frames && phase != Phase::Starting && phase != Phase::Released &&
            now() - phase_at > 300) {
            phase_at = now();
            if (phase == Phase::Held) {
                if (!scale(2)) return;
                phase = Phase::ScaledUp;
            } else if (phase == Phase::ScaledUp) {
                if (!scale(1)) return;
                phase = Phase::ScaledDown;
            } else {
                note("released");
                if (!release_frames()) return;
                phase = Phase::Released;
            }
        }
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 50) < 0) return;
        if (p.revents & POLLIN) {
            std::uint32_t buffer[1024];
            ssize_t n = read(client, buffer, sizeof buffer);  // passed descriptors are dropped
            if (n <= 0) return;
            in.insert(in.end(), buffer, buffer + n / 4);
        }
        while (in.size() >= 2 && (in[1] >> 16) / 4 <= in.size()) {
            const std::uint32_t object = in[0], opcode = in[1] & 0xFFFF, words = (in[1] >> 16) / 4;
            if (words < 2) return;
            const std::uint32_t* a = in.data() + 2;
            const std::string is = object == 1 ? "wl_display" : objects[object];
            if (is == "wl_display" && opcode == 0) {  // sync
                if (!send(message(a[0], 0, {{serial++}})) || !send(message(1, 1, {{a[0]}}))) return;
            } else if (is == "wl_display" && opcode == 1) {  // the registry
                objects[a[0]] = "wl_registry";
                std::vector<std::pair<const char*, std::uint32_t>> globals = {
                    {"wl_compositor", 4}, {"wl_shm", 1},    {"xdg_wm_base", 2},
                    {"wl_seat", 5},       {"wl_output", 2}, {"xdg_activation_v1", 1}};
                if (how.cursor_shape) globals.push_back({"wp_cursor_shape_manager_v1", 1});
                std::uint32_t name = 1;
                for (const auto& [interface, version] : globals)
                    if (!send(message(a[0], 0, {{name++}, string_argument(interface), {version}})))
                        return;
            } else if (is == "wl_registry" && opcode == 0) {  // bind
                std::size_t taken = 0;
                const std::string interface = string_at(a + 1, taken);
                const std::uint32_t id = a[1 + taken + 1];
                objects[id] = interface;
                if (interface == "wl_seat" && !send(message(id, 0, {{1}}))) return;  // a pointer
                if (interface == "wl_output") {
                    output = id;
                    if (!send(message(id, 1, {{1}, {1280}, {1024}, {60000}})) || !scale(how.scale))
                        return;
                }
            } else if (is == "wl_compositor" && opcode == 0) {
                objects[a[0]] = "wl_surface";
            } else if (is == "xdg_wm_base" && opcode == 2) {
                objects[a[0]] = "xdg_surface";
                surface_of_xdg[a[0]] = a[1];
            } else if (is == "xdg_surface" && opcode == 1) {
                objects[a[0]] = "xdg_toplevel";
                xdg_surface_of_toplevel[a[0]] = object;
            } else if (is == "xdg_surface" && opcode == 4) {
                note("ack_configure " + std::to_string(a[0]));
            } else if (is == "wl_surface" && opcode == 1) {
                if (a[0]) attached.insert(object);
            } else if (is == "wl_surface" && opcode == 3) {
                objects[a[0]] = "wl_callback";
                frames.emplace_back(a[0], object);
                note("frame");
            } else if (is == "wl_surface" && opcode == 6) {  // commit
                std::uint32_t toplevel = 0;
                for (const auto& [t, x] : xdg_surface_of_toplevel)
                    if (surface_of_xdg[x] == object) toplevel = t;
                if (toplevel && !configured.count(object)) {
                    configured.insert(object);
                    const std::uint32_t x = xdg_surface_of_toplevel[toplevel];
                    if (!send(message(toplevel, 0, {{0}, {0}, {0}})) ||
                        !send(message(x, 0, {{serial++}})))
                        return;
                } else if (toplevel && attached.erase(object)) {
                    note("painted commit");
                    if (++painted_commits == 1) {
                        const std::uint32_t enter = serial++;
                        note("enter " + std::to_string(enter));
                        const int scale = int(how.scale);
                        const int x = how.x + (how.x_from_right ? (buffer_width << 8) / scale : 0);
                        const int y =
                            how.y + (how.y_from_bottom ? (buffer_height << 8) / scale : 0);
                        for (const auto& [id, interface] : objects) {
                            if (interface != "wl_pointer") continue;
                            if (!send(message(
                                    id, 0,
                                    {{enter}, {object}, {std::uint32_t(x)}, {std::uint32_t(y)}})) ||
                                !send(message(id, 5, {})))
                                return;
                            if (how.press &&
                                (!send(message(id, 3, {{serial++}, {1}, {BTN_LEFT}, {1}})) ||
                                 !send(message(id, 5, {}))))
                                return;
                        }
                        if (how.hold_frames) {
                            phase = Phase::Held;
                            phase_at = now();
                        }
                    }
                }
                if (!how.hold_frames || phase == Phase::Released)
                    if (!release_frames()) return;
            } else if (is == "wl_seat" && opcode == 0) {
                objects[a[0]] = "wl_pointer";
            } else if (is == "wl_pointer" && opcode == 0) {
                note("set_cursor " + std::to_string(a[0]));
            } else if (is == "wp_cursor_shape_manager_v1" && opcode == 1) {
                objects[a[0]] = "wp_cursor_shape_device_v1";
            } else if (is == "wp_cursor_shape_device_v1" && opcode == 1) {
                note("set_shape " + std::to_string(a[0]) + " " + std::to_string(a[1]));
            } else if (is == "xdg_activation_v1" && opcode == 1) {
                objects[a[0]] = "xdg_activation_token_v1";
            } else if (is == "xdg_activation_token_v1" && opcode == 3) {  // commit
                if (!send(message(object, 0, {string_argument("granted")}))) return;
            } else if (is == "xdg_activation_v1" && opcode == 2) {
                std::size_t taken = 0;
                const std::string token = string_at(a, taken);
                note("activate " + token + " " + (painted_commits > 0 ? "after" : "before") +
                     " the first painted commit");
            } else if (is == "wl_shm" && opcode == 0) {
                objects[a[0]] = "wl_shm_pool";
            } else if (is == "wl_shm_pool" && opcode == 0) {
                objects[a[0]] = "wl_buffer";
                buffer_width = int(a[2]);
                buffer_height = int(a[3]);
            } else if (is == "xdg_toplevel" && opcode == 6) {
                note("resize " + std::to_string(a[2]));
            }
            in.erase(in.begin(), in.begin() + words);
        }
    }
}

class PacedCompositor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-paced-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_how.log = m_dir + "/requests";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::vector<std::string> requests() const {
        std::ifstream in(m_how.log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    template <class F>
    bool wait_for(F done, int timeout_ms = 8000) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            if (done(requests())) return true;
            pause_ms(20);
        }
        return false;
    }
    static std::size_t find(const std::vector<std::string>& lines, const std::string& prefix,
                            std::size_t from = 0) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return lines.size();
    }
    // The compositor serving as m_how says, and the application on it.
    void launch() {
        const PacedServe how = m_how;
        m_fake = std::make_unique<FakeCompositor>([how](int client) { serve_paced(client, how); });
        ASSERT_TRUE(m_fake->running());
        ASSERT_TRUE(m_app.launch(m_fake->runtime_dir(), FakeCompositor::socket_name(), "wayland"));
    }
    std::string m_dir;
    PacedServe m_how;
    std::unique_ptr<FakeCompositor> m_fake;
    App m_app;  // goes before the compositor
};

// Two repaints while the compositor holds back the last frame's done: nothing
// is committed until the done, and then what was painted goes out.
TEST_F(PacedCompositor, NoCommitBetweenAFrameRequestAndItsDone) {
    m_how.hold_frames = true;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) {
        const std::size_t released = find(lines, "released");
        return find(lines, "painted commit", released) < lines.size();
    })) << "nothing painted was committed after the done: "
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    const std::size_t first = find(lines, "painted commit");
    const std::size_t released = find(lines, "released");
    EXPECT_LT(find(lines, "frame"), first) << "the first painted commit asked for no frame";
    EXPECT_EQ(find(lines, "painted commit", first + 1), find(lines, "painted commit", released))
        << "committed while the frame's done was held: " << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

struct ShapeCase {
    const char* name;
    bool offered;
    const char* request;  // how the shape is set at the pointer's enter
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class PointerShape : public PacedCompositor, public ::testing::WithParamInterface<ShapeCase> {};

// Offered cursor-shape-v1, the arrow is named (1, default) with the enter's
// serial and no theme is drawn; otherwise the theme's image is set.
TEST_P(PointerShape, IsSetTheWayTheCompositorOffers) {
    m_how.cursor_shape = GetParam().offered;
    ASSERT_NO_FATAL_FAILURE(launch());
    std::string enter;
    ASSERT_TRUE(wait_for([&](const auto& lines) {
        const std::size_t at = find(lines, "enter ");
        if (at == lines.size()) return false;
        enter = lines[at].substr(6);
        return find(lines, "set_", at) < lines.size();
    })) << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    const std::string want = std::string(GetParam().request) + " " + enter;
    EXPECT_LT(find(lines, want), lines.size()) << ::testing::PrintToString(lines);
    if (GetParam().offered) {
        EXPECT_EQ(find(lines, want + " 1"), find(lines, want)) << "not the default arrow";
    }
    const char* other = GetParam().offered ? "set_cursor" : "set_shape";
    EXPECT_EQ(find(lines, other), lines.size()) << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerShape,
                         ::testing::Values(ShapeCase{"Offered", true, "set_shape"},
                                           ShapeCase{"NotOffered", false, "set_cursor"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The launcher's token activates the frame once it is mapped, and only then.
TEST_F(PacedCompositor, TheLaunchersTokenActivatesTheFrameWhenItFirstShows) {
    m_app.set_environment("XDG_ACTIVATION_TOKEN", "from-the-launcher");
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) { return find(lines, "activate ") < lines.size(); }))
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    EXPECT_EQ(lines[find(lines, "activate ")],
              "activate from-the-launcher after the first painted commit");
    EXPECT_EQ(find(lines, "activate ", find(lines, "activate ") + 1), lines.size())
        << "activated more than once: " << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

struct EdgePress {
    const char* name;
    int x, y;             // in 1/256 pixel; negative: from the right or bottom edge
    std::uint32_t edges;  // xdg_toplevel's resize_edge asked for
};

class OurBorders : public PacedCompositor,
                   public ::testing::WithParamInterface<std::tuple<EdgePress, std::uint32_t>> {};

// A press on the borders we draw asks the compositor to resize from that
// edge or corner: the corners' first and last pixels, at either end of the
// pixel, at the output's scale 1 and 2.
TEST_P(OurBorders, APressAsksForTheResizeOfItsEdge) {
    const auto& [c, scale] = GetParam();
    m_how.x = c.x;
    m_how.y = c.y;
    m_how.x_from_right = c.x < 0;
    m_how.y_from_bottom = c.y < 0;
    m_how.press = true;
    m_how.scale = scale;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) { return find(lines, "resize ") < lines.size(); }))
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    EXPECT_EQ(lines[find(lines, "resize ")], "resize " + std::to_string(c.edges));
}

constexpr int last = -256, last_end = -1;  // the last pixel's start, and just before its end
const EdgePress edge_presses[] = {
    {"TopLeftFirstPixel", 0, 0, 5},
    {"TopLeftFirstPixelsEnd", 255, 255, 5},
    {"TopRightLastPixel", last, 0, 9},
    {"TopRightLastPixelsEnd", last_end, 255, 9},
    {"BottomLeftLastPixel", 0, last, 6},
    {"BottomLeftLastPixelsEnd", 255, last_end, 6},
    {"BottomRightLastPixel", last, last, 10},
    {"BottomRightLastPixelsEnd", last_end, last_end, 10},
    {"BottomEdgeLastRow", 300 << 8, last_end, 2},
    {"RightEdgeLastColumn", last_end, 300 << 8, 8},
};

INSTANTIATE_TEST_SUITE_P(Corners, OurBorders,
                         ::testing::Combine(::testing::ValuesIn(edge_presses),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "AtScale" +
                                    std::to_string(std::get<1>(info.param));
                         });

#ifdef QUORLIN_TEST_HAVE_SDBUS
// GNOME's compositor, headless, on a session bus of its own: keys come in
// through its remote desktop interface, and it says where it places each
// window (MUTTER_DEBUG=placement) on standard error.
class Mutter {
  public:
    Mutter() = default;
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;
    ~Mutter() {
        if (m_bus) sd_bus_flush_close_unref(m_bus);
        for (pid_t pid : {m_mutter, m_dbus})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    static std::vector<std::string> programs() { return {"mutter", "dbus-daemon"}; }

    bool start(std::string& error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-mutter-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return error = "mkdtemp", false;
        m_dir = pattern;
        m_address = "unix:path=" + m_dir + "/bus";
        m_dbus = spawn({"dbus-daemon", "--session", "--nofork", "--address=" + m_address}, "");
        if (!wait_for_file(m_dir + "/bus")) return error = "the session bus never came", false;
        m_mutter = spawn({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                          "1280x1024", "--wayland-display", socket_name()},
                         m_dir + "/mutter.log");
        if (!wait_for_file(m_dir + "/" + socket_name()))
            return error = "mutter never listened", false;
        if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, m_address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0)
            return error = "cannot reach the session bus", false;
        // Its remote desktop session lives as long as this connection.
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        bool made = false;
        for (int tries = 0; tries < 100 && !made; ++tries) {
            sd_bus_error_free(&e);
            made = sd_bus_call_method(
                       m_bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", &e, &reply, "") >= 0;
            if (!made) pause_ms(50);
        }
        const char* path = nullptr;
        if (!made || sd_bus_message_read(reply, "o", &path) < 0)
            return error =
                       std::string("no remote desktop session: ") + (e.message ? e.message : "?"),
                   false;
        m_session = path;
        sd_bus_message_unref(reply);
        if (sd_bus_call_method(m_bus, "org.gnome.Mutter.RemoteDesktop", m_session.c_str(),
                               "org.gnome.Mutter.RemoteDesktop.Session", "Start", &e, nullptr,
                               "") < 0)
            return error = std::string("cannot start the session: ") + e.message, false;
        return true;
    }
    bool tap(unsigned key) {
        for (int down : {1, 0}) {
            if (sd_bus_call_method(m_bus, "org.gnome.Mutter.RemoteDesktop", m_session.c_str(),
                                   "org.gnome.Mutter.RemoteDesktop.Session",
                                   "NotifyKeyboardKeycode", nullptr, nullptr, "ub", key, down) < 0)
                return false;
            pause_ms(40);
        }
        return true;
    }
    std::string said() const {
        std::ifstream in(m_dir + "/mutter.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    const std::string& dir() const { return m_dir; }
    const std::string& bus_address() const { return m_address; }
    static std::string socket_name() { return "wayland-mutter"; }

  private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int out =
            ::open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        setenv("MUTTER_DEBUG", "placement", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    static bool wait_for_file(const std::string& path) {
        for (int waited = 0; waited < 10000; waited += 20) {
            if (std::filesystem::exists(path)) return true;
            pause_ms(20);
        }
        return false;
    }

    std::string m_dir, m_address, m_session;
    pid_t m_dbus = -1, m_mutter = -1;
    sd_bus* m_bus = nullptr;
};

// mutter 43 has no xdg-dialog and places a child toplevel by its rules for
// any window (below the frame's corner); marked modal through GNOME's own
// protocol, the box is centred over its frame.
TEST(OnMutter, TheBoxIsMarkedModalAndCentredOverTheFrame) {
    REQUIRE_PROGRAMS(Mutter::programs());
    Mutter mutter;
    std::string error;
    ASSERT_TRUE(mutter.start(error)) << error << "\n" << mutter.said();
    const std::string log = mutter.dir() + "/protocol.log";
    App app;
    app.set_environment("DBUS_SESSION_BUS_ADDRESS", mutter.bus_address());
    ASSERT_TRUE(app.launch(mutter.dir(), Mutter::socket_name(), "wayland", log));
    auto wait_said = [&](const std::string& text, std::size_t from = 0) {
        for (int waited = 0; waited < 8000; waited += 40) {
            if (mutter.said().find(text, from) != std::string::npos) return true;
            pause_ms(40);
        }
        return false;
    };
    ASSERT_TRUE(wait_said("Placing window W0")) << mutter.said();
    pause_ms(300);
    const std::size_t before = mutter.said().size();
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(mutter.tap(key));
        pause_ms(300);
    }
    EXPECT_TRUE(wait_said("over transient parent", before)) << mutter.said().substr(before);
    std::ifstream in(log);
    const std::string sent((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(sent.find(".set_title(\"menu demo\")"), std::string::npos) << "no box was shown";
    EXPECT_NE(sent.find(".set_modal()"), std::string::npos);
    EXPECT_FALSE(app.wait_exit(0)) << app.errors();
}
#endif

}  // namespace
