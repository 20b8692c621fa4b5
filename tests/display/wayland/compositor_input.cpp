// The compositor's virtual input devices the tests drive it with: a keyboard
// and a pointer where it offers the wlroots protocols, KWin's fake input.
#include <fcntl.h>
#include <grp.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "compositor.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace wayland_test {

// --- the keyboard ----------------------------------------------------------

VirtualKeyboard::~VirtualKeyboard() {
    // Objects go in the reverse order of their making, and the display last, since each proxy
    // needs its connection to be destroyed. The null checks let this run after a connect that
    // stopped halfway.
    if (m_keyboard) zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_manager));
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

// Binds the seat and the keyboard manager, makes the keyboard, then compiles a keymap and hands it
// over, which the protocol wants before any key. On a failure, what was made so far stays in the
// members for the destructor.
bool VirtualKeyboard::connect(const std::string& socket_path, std::string& error,
                              const char* layouts) {
    m_display = wl_display_connect(socket_path.c_str());
    if (!m_display) {
        error = "cannot connect to " + socket_path;
        return false;
    }
    // Static because libwayland keeps the pointer to the listener rather than a copy, so it must
    // live as long as the registry.
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                auto* self = static_cast<VirtualKeyboard*>(data);
                // The first seat announced is kept; a second one would otherwise replace the
                // pointer and leak the first proxy.
                if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                    self->m_seat = static_cast<wl_seat*>(
                        wl_registry_bind(registry, name, &wl_seat_interface, 1));
                if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
                    self->m_manager =
                        static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
                            registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The compositor announces its globals in answer to get_registry, ahead of the reply this
    // waits for, so one round trip is enough to fill m_seat and m_manager.
    wl_display_roundtrip(m_display);
    if (!m_seat || !m_manager) {
        error = "the compositor offers no seat or no virtual keyboard";
        return false;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    names.layout = layouts;
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    // The text is an allocation of its own, so it outlives the keymap released below and is freed
    // with std::free.
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (keymap) {
        // The compositor takes a virtual keyboard's modifiers as told, not
        // from its keys.
        auto mask = [&](const char* name) {
            // Turns a modifier's index in this keymap into its bit: Control at index 2 gives 1 <<
            // 2 = 4. A modifier the keymap lacks gives 0, which adds nothing to a mask.
            xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
            return i == XKB_MOD_INVALID ? 0u : 1u << i;
        };
        // Just the left-hand keys are listed. Another key in tap's held list, such as right Shift,
        // is pressed but sets no modifier bit.
        m_modifier_masks = {{KEY_LEFTALT, mask(XKB_MOD_NAME_ALT)},
                            {KEY_LEFTSHIFT, mask(XKB_MOD_NAME_SHIFT)},
                            {KEY_LEFTCTRL, mask(XKB_MOD_NAME_CTRL)}};
        xkb_keymap_unref(keymap);
    }
    if (context) xkb_context_unref(context);
    // One test for three failures: no context, no keymap for these layouts, or no text made of it,
    // as each leaves text null.
    if (!text) {
        error = std::string("cannot make a keymap of ") + layouts + " (xkb-data missing?)";
        return false;
    }
    // The terminating zero is counted, as the xkb text format on Wayland is passed as a
    // zero-terminated string.
    const std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    // A short write counts as a failure too, since half a keymap would not parse.
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        error = "cannot hand the keymap over";
        if (fd >= 0) ::close(fd);
        return false;
    }
    // libwayland duplicates the descriptor while queueing the request, so ours can be closed at
    // once, before anything has been sent.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    // Requests have no return value; a refusal arrives as a protocol error, which breaks the
    // connection and makes the round trip negative. This also catches an error from creating the
    // keyboard above.
    if (wl_display_roundtrip(m_display) < 0) {
        error = "the compositor refused the virtual keyboard";
        return false;
    }
    return true;
}

// Needs a successful connect; tap checks for the keyboard, this does not. The time is a counter
// that goes up by one an event, not a clock. The round trip returns once the compositor has
// processed the key, so a test can look at the result next.
bool VirtualKeyboard::send(unsigned key, bool down) {
    zwp_virtual_keyboard_v1_key(
        m_keyboard, m_time++, key,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    return wl_display_roundtrip(m_display) >= 0;
}

bool VirtualKeyboard::tap(unsigned key, const std::vector<unsigned>& held) {
    if (!m_keyboard) return false;
    bool ok = true;
    unsigned mods = 0;
    for (unsigned k : held) {
        // send stands before && so that it runs even after a failure; the other way round, one
        // failed press would skip the rest, releases included.
        ok = send(k, true) && ok;
        for (const auto& [code, bit] : m_modifier_masks)
            if (code == k) mods |= bit;
    }
    // Told after the held keys and before the key itself, so that the key is interpreted with
    // them: with left Ctrl and left Alt at bits 4 and 8, mods is 12. It needs no round trip of its
    // own, as the next send makes one.
    if (mods) zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    ok = send(key, true) && ok;
    ok = send(key, false) && ok;
    if (mods) zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Released in reverse, as fingers would: Ctrl, Alt, T down, then T, Alt, Ctrl up.
    for (auto it = held.rbegin(); it != held.rend(); ++it) ok = send(*it, false) && ok;
    return ok;
}

// --- the pointer -----------------------------------------------------------

VirtualPointer::~VirtualPointer() {
    if (m_pointer) zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_manager) zwlr_virtual_pointer_manager_v1_destroy(m_manager);
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

bool VirtualPointer::connect(const std::string& socket_path, int width, int height,
                             std::string& error) {
    m_width = width;
    m_height = height;
    m_display = wl_display_connect(socket_path.c_str());
    if (!m_display) {
        error = "cannot connect to " + socket_path;
        return false;
    }
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                auto* self = static_cast<VirtualPointer*>(data);
                if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                    self->m_seat = static_cast<wl_seat*>(
                        wl_registry_bind(registry, name, &wl_seat_interface, 1));
                if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                    self->m_manager =
                        static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                            registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    wl_display_roundtrip(m_display);
    if (!m_manager) {
        error = "the compositor offers no virtual pointer";
        return false;
    }
    // The seat may be null here, unlike for the keyboard: the protocol takes it as an optional
    // hint, so only the manager was checked.
    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, m_seat);
    return wl_display_roundtrip(m_display) >= 0;
}

bool VirtualPointer::move_to(int x, int y) {
    if (!m_pointer) return false;
    // The position goes as a fraction of the extent given to connect: x = 640 of a width of 1280
    // is the middle. Coordinates count from 0, as they are sent unsigned.
    zwlr_virtual_pointer_v1_motion_absolute(
        m_pointer, m_time++, static_cast<unsigned>(x), static_cast<unsigned>(y),
        static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    // The protocol groups pointer events into frames; this one marks the motion as complete.
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return wl_display_roundtrip(m_display) >= 0;
}

// Needs a successful connect, which click checks before calling this.
bool VirtualPointer::button(unsigned b, bool down) {
    zwlr_virtual_pointer_v1_button(
        m_pointer, m_time++, b,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return wl_display_roundtrip(m_display) >= 0;
}

bool VirtualPointer::click(unsigned b) {
    if (!m_pointer) return false;
    bool down = button(b, true);
    // Sent even when the press failed, so that the button is not left down.
    bool up = button(b, false);
    return down && up;
}

// --- KWin's fake input -------------------------------------------------------

namespace {

// org_kde_kwin_fake_input as KWin 5.27 offers it (version 4), by request
// number; only the requests this sends are named with their arguments.
const wl_interface* no_types[3] = {nullptr, nullptr, nullptr};
// A request's place here is its opcode, so the unsent ones must stay to keep the others in place:
// pointer_motion_absolute is the tenth, opcode 9. In a signature a leading digit is the version
// that brought the request, then u is an unsigned integer, f a fixed-point number and s a string.
// no_types holds three nulls because the longest signature has three arguments.
const wl_message fake_input_requests[] = {
    {"authenticate", "ss", no_types},  {"pointer_motion", "ff", no_types},
    {"button", "uu", no_types},        {"axis", "uf", no_types},
    {"touch_down", "2uff", no_types},  {"touch_motion", "2uff", no_types},
    {"touch_up", "2u", no_types},      {"touch_cancel", "2", no_types},
    {"touch_frame", "2", no_types},    {"pointer_motion_absolute", "3ff", no_types},
    {"keyboard_key", "4uu", no_types},
};
const wl_interface fake_input_interface = {
    "org_kde_kwin_fake_input", 4, std::size(fake_input_requests), fake_input_requests, 0, nullptr,
};
// Each value must equal the request's index in fake_input_requests.
enum FakeInputRequest : std::uint32_t {
    Authenticate = 0,
    Button = 2,
    PointerMotionAbsolute = 9,
    KeyboardKey = 10,
};

}  // namespace

KWinInput::~KWinInput() {
    // Closing before waiting matters: the child sits in a read of its commands, and waitpid would
    // hang if that pipe were still open.
    if (m_to >= 0) ::close(m_to);  // the child ends at the end of its commands
    if (m_from >= 0) ::close(m_from);
    if (m_child > 0) waitpid(m_child, nullptr, 0);
}

namespace {

// The child's side: fake input bound and authenticated, then each command
// (opcode and two arguments) sent and answered once KWin has it.
[[noreturn]] void serve_fake_input(const std::string& socket_path, int from, int to) {
    // The one-byte answer, which stays 0 if there is no connection or no fake input to bind.
    char ok = 0;
    wl_display* display = wl_display_connect(socket_path.c_str());
    wl_proxy* input = nullptr;
    if (display) {
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
                    // keyboard_key came with version 4, and binding a higher version than the one
                    // offered is a protocol error.
                    if (std::strcmp(interface, fake_input_interface.name) == 0 && version >= 4)
                        *static_cast<wl_proxy**>(data) = static_cast<wl_proxy*>(
                            wl_registry_bind(registry, name, &fake_input_interface, 4));
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(wl_display_get_registry(display), &listener, &input);
        wl_display_roundtrip(display);
    }
    if (input) {
        // KWin takes the input of an authenticated client only, and grants it to any.
        wl_proxy_marshal_flags(input, Authenticate, nullptr, 4, 0, "quorlin tests",
                               "the tests' pointer and keys");
        ok = wl_display_roundtrip(display) >= 0;
    }
    // The first byte tells connect whether the child is ready; after a 0 the child ends and takes
    // no commands.
    if (write(to, &ok, 1) != 1 || !ok) _exit(1);
    std::uint32_t command[3];
    // Commands are twelve bytes, small enough for a pipe to write in one piece. The end of the
    // pipe reads as 0 and ends the loop.
    while (read(from, command, sizeof command) == sizeof command) {
        // Two 32-bit values serve both signatures used here, "uu" and "ff", as wl_fixed_t is a
        // 32-bit integer too.
        wl_proxy_marshal_flags(input, command[0], nullptr, 4, 0, command[1], command[2]);
        ok = wl_display_roundtrip(display) >= 0;
        if (write(to, &ok, 1) != 1) break;
    }
    // _exit rather than exit, so that the test process's exit handlers and buffered output, copied
    // by the fork, do not run a second time here.
    _exit(0);
}

}  // namespace

// Forks the child that speaks to KWin as the compositor's user, keeps one end of each pipe, and
// waits for the child's first byte.
bool KWinInput::connect(const Compositor& kwin, std::string& error) {
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0) return error = "pipe", false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return error = "pipe", false;
    }
    m_child = fork();
    if (m_child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(commands[1]);  // else its reading never ends
        ::close(answers[0]);
        // The user goes last, since once it is given up the process may no longer change its
        // groups. When the test already runs as that user nothing is changed, as setgroups would
        // fail without privilege.
        if (getuid() != kwin.user() &&
            (setgroups(0, nullptr) != 0 || setgid(kwin.group()) != 0 || setuid(kwin.user()) != 0))
            _exit(126);
        // Changing user made it undumpable, which hides its program from KWin.
        prctl(PR_SET_DUMPABLE, 1);
        serve_fake_input(kwin.socket_path(), commands[0], answers[1]);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    // Stored before the result is known, so that the destructor closes them after a failure, a
    // failed fork included.
    m_to = commands[1];
    m_from = answers[0];
    char ok = 0;
    // This process has closed its copy of the answers' writing end, so a child that exits early
    // makes the read return 0 instead of blocking for good.
    if (m_child < 0 || read(m_from, &ok, 1) != 1 || !ok) {
        error = "KWin gave no fake input of version 4 (its permission checks on?)";
        return false;
    }
    return true;
}

// One command, then one answer, so the two pipes stay in step. It is false before connect, when
// m_to is still -1, and when the child reports that its round trip failed.
bool KWinInput::request(std::uint32_t opcode, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t command[3] = {opcode, a, b};
    char ok = 0;
    return m_to >= 0 && write(m_to, command, sizeof command) == sizeof command &&
           read(m_from, &ok, 1) == 1 && ok;
}

bool KWinInput::move_to(int x, int y) {
    // Fixed point has 8 fractional bits, so 100 goes as 25600. The cast keeps the bits, which the
    // child passes on unchanged.
    return request(PointerMotionAbsolute, static_cast<std::uint32_t>(wl_fixed_from_int(x)),
                   static_cast<std::uint32_t>(wl_fixed_from_int(y)));
}

bool KWinInput::button(unsigned b, bool down) {
    return request(Button, b,
                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

bool KWinInput::click(unsigned b) {
    bool down = button(b, true);
    bool up = button(b, false);
    return down && up;
}

bool KWinInput::send(unsigned key, bool down) {
    return request(KeyboardKey, key,
                   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// The request table has no counterpart to the virtual keyboard's modifiers request, so the held
// keys go as plain key presses around the key: Alt down, Tab down, Tab up, Alt up.
bool KWinInput::tap(unsigned key, const std::vector<unsigned>& held) {
    bool ok = true;
    for (unsigned k : held) ok = send(k, true) && ok;
    ok = send(key, true) && ok;
    ok = send(key, false) && ok;
    for (auto it = held.rbegin(); it != held.rend(); ++it) ok = send(*it, false) && ok;
    return ok;
}

}  // namespace wayland_test
