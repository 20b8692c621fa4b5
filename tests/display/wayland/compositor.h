#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace wayland_test {

// A private headless compositor for one test: sway (wlroots, server-side
// decorations, IPC, screenshots with grim), weston (no decorations of its
// own) or KWin (fractional scale; scripts over a session bus of its own, input through its
// fake-input protocol, its output's scale through its output management, no screenshots here).
// Run as an unprivileged user when the tests run as root, since sway refuses root; killed when
// this goes, and with the test if that dies.
class Compositor {
  public:
    enum class Kind { Sway, Weston, KWin };
    Compositor() = default;
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    ~Compositor() { stop(); }

    static std::vector<std::string> programs(Kind kind);  // what start() runs
    static bool installed(Kind kind);
    // scale: the output's, for sway and KWin.
    bool start(Kind kind, std::string& error, double scale = 1.0);
    // Lines added to the configuration by the next start: sway's, or KWin's
    // kwinrc; and KWin's window rules (kwinrulesrc).
    void add_config(const std::string& lines) { m_extra_config += lines + "\n"; }
    void add_kwin_rules(const std::string& lines) { m_kwin_rules += lines + "\n"; }
    // Before start: sway runs in windows on this X display, one an output,
    // which can then be added (create_output) and taken away (closing its window).
    void nest_in(const std::string& x_display) { m_x_display = x_display; }
    void kill_now();  // abruptly, as a crash would
    void stop();

    pid_t pid() const { return m_pid; }
    uid_t user() const { return m_uid; }  // the compositor's
    gid_t group() const { return m_gid; }
    const std::string& runtime_dir() const { return m_runtime; }
    const std::string& socket_name() const { return m_socket; }
    std::string socket_path() const { return m_runtime + "/" + m_socket; }

    // swaymsg with this compositor's IPC socket; what it printed.
    std::string swaymsg(const std::string& args) const;
    // KWin: runs a script of its JavaScript API; the lines it printed, or
    // nothing when it did not run to its end (an error; see log()).
    std::optional<std::string> kwin_script(const std::string& code);
    // KWin: sets its output's scale as its display settings would, through
    // its output management; false when KWin did not apply it.
    bool kwin_output_scale(double scale, std::string& error) const;
    // What the compositor wrote on its standard error.
    std::string log() const;

    // A screenshot of the whole output (grim), as rows of 0xRRGGBB.
    struct Image {
        int width = 0, height = 0;
        std::vector<unsigned> pixels;
        unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    bool screenshot(Image& out) const;

  private:
    // start's steps.
    bool make_runtime(std::string& error);
    void write_config(double scale) const;
    bool prepare_kwin(std::string& error);  // its copy, settings and session bus
    [[noreturn]] void run_compositor(double scale) const;
    bool wait_for_socket(std::string& error);

    pid_t m_pid = -1;
    pid_t m_bus = -1;  // KWin's session bus
    uid_t m_uid = 0;   // the compositor's user
    gid_t m_gid = 0;
    int m_scripts = 0;
    Kind m_kind = Kind::Sway;
    std::string m_runtime;
    std::string m_socket;
    std::string m_ipc;
    std::string m_extra_config;
    std::string m_kwin_rules;
    std::string m_x_display;
};

// A keyboard on the compositor's seat that stays for the whole test: keys
// typed through one that goes at once are lost.
class VirtualKeyboard {
  public:
    VirtualKeyboard() = default;
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;
    ~VirtualKeyboard();

    // layouts: the keymap's, as xkbcommon names them ("ru,us"), the first active.
    bool connect(const std::string& socket_path, std::string& error, const char* layouts = "us");
    // Presses and releases an evdev key code, holding the modifier codes.
    bool tap(unsigned key, const std::vector<unsigned>& held = {});
    bool send(unsigned key, bool down);

  private:
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    unsigned m_time = 1;
    std::vector<std::pair<unsigned, unsigned>> m_modifier_masks;  // key code, modifier bit
};

// A pointer on the compositor's seat, for the whole test: one destroyed with
// a button down would leave the compositor's button count stuck.
class VirtualPointer {
  public:
    VirtualPointer() = default;
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer();

    // extent: the output's size in its layout, which absolute motion spans.
    bool connect(const std::string& socket_path, int width, int height, std::string& error);
    bool move_to(int x, int y);
    bool click(unsigned button);  // BTN_LEFT, BTN_RIGHT
    bool button(unsigned button, bool down);

  private:
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_manager = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
    int m_width = 0, m_height = 0;
    unsigned m_time = 1;
};

// KWin's own input injection (org_kde_kwin_fake_input), which it offers with
// its permission checks off to a client it can tell the program of: one of
// its own user, so a child of that user's speaks for the test.
class KWinInput {
  public:
    KWinInput() = default;
    KWinInput(const KWinInput&) = delete;
    KWinInput& operator=(const KWinInput&) = delete;
    ~KWinInput();

    bool connect(const Compositor& kwin, std::string& error);
    bool move_to(int x, int y);   // in the output's surface units
    bool click(unsigned button);  // BTN_LEFT, BTN_RIGHT
    bool button(unsigned button, bool down);
    bool tap(unsigned key, const std::vector<unsigned>& held = {});  // evdev codes
    bool send(unsigned key, bool down);

  private:
    bool request(std::uint32_t opcode, std::uint32_t a, std::uint32_t b);
    pid_t m_child = -1;
    int m_to = -1, m_from = -1;  // its commands, and its answers
};

}  // namespace wayland_test
