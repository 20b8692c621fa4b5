#include "compositor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/input-event-codes.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "required.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace wayland_test {

namespace {

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// The compositor's socket and, for sway, its IPC socket, once they exist.
void find_sockets(const std::string& dir, std::string& socket, std::string& ipc) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_socket(ec)) continue;
        if (name.rfind("wayland-", 0) == 0) socket = name;
        if (name.rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
    }
}

}  // namespace

std::vector<std::string> Compositor::programs(Kind kind) {
    if (kind == Kind::Sway) return {"sway", "swaymsg", "grim"};
    if (kind == Kind::KWin) return {"kwin_wayland", "dbus-daemon", "dbus-send"};
    return {"weston", "weston-screenshooter", "convert"};
}

bool Compositor::installed(Kind kind) {
    return test_support::missing_programs(programs(kind)).empty();
}

bool Compositor::start(Kind kind, std::string& error, double scale) {
    m_kind = kind;
    // In the system's temporary directory, which the compositor's user can reach.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorlin-wayland-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    if (!dir) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    m_runtime = dir;
    uid_t uid = getuid();
    gid_t gid = getgid();
    // sway will not run as root; an unprivileged user owns its runtime directory.
    if (uid == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            error = "no unprivileged user 'nobody' to run the compositor as";
            return false;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        if (chown(dir, uid, gid) != 0) {
            error = std::string("chown: ") + std::strerror(errno);
            return false;
        }
    }
    chmod(dir, 0700);
    m_uid = uid;
    m_gid = gid;
    const std::string config = m_runtime + "/config";
    {
        std::ofstream c(config);
        c << "output HEADLESS-1 resolution 1280x1024 position 0 0 scale " << scale
          << "\n"
             "for_window [app_id=\".*\"] floating enable\n"
             "xwayland disable\n"
             "default_border normal\n"
             // Slow enough for a test to hold a key through exactly one repeat.
             "input type:keyboard {\n  repeat_delay 300\n  repeat_rate 2\n}\n"
          << (m_kind == Kind::Sway ? m_extra_config : "");
    }
    chown(config.c_str(), uid, gid);
    const std::string log = m_runtime + "/log";
    // KWin's binary carries a file capability, which a container may refuse to
    // run; a copy has none. Its name stays, as KWin's own platform plugin
    // looks for it.
    const std::string kwin = m_runtime + "/kwin_wayland";
    if (m_kind == Kind::KWin) {
        std::error_code ec;
        std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, ec);
        if (ec || chown(kwin.c_str(), uid, gid) != 0 || chmod(kwin.c_str(), 0755) != 0) {
            error = "could not copy kwin_wayland: " + ec.message();
            return false;
        }
    }

    const std::string bus = m_runtime + "/bus";
    if (m_kind == Kind::KWin) {
        // Its settings, in the home it is given.
        const std::string settings = m_runtime + "/.config";
        mkdir(settings.c_str(), 0700);
        chown(settings.c_str(), uid, gid);
        for (const auto& [name, lines] :
             {std::pair{"/kwinrc", &m_extra_config}, std::pair{"/kwinrulesrc", &m_kwin_rules}}) {
            std::ofstream(settings + name) << *lines;
            chown((settings + name).c_str(), uid, gid);
        }
        // A session bus of its own, for its scripts; the test's user, root
        // or not, may call on it.
        const std::string bus_config = m_runtime + "/bus.conf";
        std::ofstream(bus_config)
            << "<busconfig><type>session</type><listen>unix:path=" << bus
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        m_bus = fork();
        if (m_bus == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            execlp("dbus-daemon", "dbus-daemon", "--nofork",
                   ("--config-file=" + bus_config).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int waited = 0; !std::filesystem::exists(bus); waited += 20) {
            if (waited > 10000) {
                error = "the session bus made no socket within 10 s";
                return false;
            }
            pause_ms(20);
        }
    }

    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = ::open("/dev/null", O_RDWR);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(out >= 0 ? out : null, 2);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        unsetenv("SWAYSOCK");
        if (m_kind == Kind::Sway) {
            setenv("WLR_BACKENDS", m_x_display.empty() ? "headless" : "x11", 1);
            if (!m_x_display.empty()) setenv("DISPLAY", m_x_display.c_str(), 1);
            setenv("WLR_RENDERER", "pixman", 1);
            setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
        } else if (m_kind == Kind::KWin) {
            setenv("HOME", m_runtime.c_str(), 1);  // its settings stay in the test's directory
            setenv("KWIN_COMPOSE", "Q", 1);        // QPainter: no GPU here
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
            // Its fake input for any client whose program it can read (KWinInput).
            setenv("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1", 1);
            unsetenv("XDG_CONFIG_HOME");
            // Its core's debug lines, which say what it does with an activation.
            setenv("QT_LOGGING_RULES", "kwin_core.debug=true", 1);
            unsetenv("QT_QPA_PLATFORM");
            const std::string s = std::to_string(scale);
            execl(kwin.c_str(), "kwin_wayland", "--virtual", "--width", "1280", "--height", "1024",
                  "--scale", s.c_str(), "--socket", "wayland-1", static_cast<char*>(nullptr));
        } else {
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman",
                   "--width=1280", "--height=1024", "--socket=wayland-1", "--idle-time=0",
                   // --debug lets weston-screenshooter take pictures.
                   "--debug", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    for (int waited = 0; waited < 10000; waited += 20) {
        find_sockets(m_runtime, m_socket, m_ipc);
        if (!m_socket.empty() && (m_kind != Kind::Sway || !m_ipc.empty())) {
            // The socket is bound before the compositor answers on it.
            if (m_kind == Kind::Sway &&
                swaymsg("-t get_version").find("human_readable") == std::string::npos) {
                pause_ms(20);
                continue;
            }
            return true;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            error = "the compositor ended at start: " +
                    text.substr(text.size() > 600 ? text.size() - 600 : 0);
            return false;
        }
        pause_ms(20);
    }
    error = "the compositor made no socket within 10 s";
    return false;
}

void Compositor::kill_now() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void Compositor::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            pause_ms(20);
        }
        kill_now();
    }
    if (m_bus > 0) {
        ::kill(m_bus, SIGTERM);
        waitpid(m_bus, nullptr, 0);
        m_bus = -1;
    }
    if (!m_runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
        m_runtime.clear();
    }
}

std::string Compositor::swaymsg(const std::string& args) const {
    std::string line = "SWAYSOCK='" + m_ipc + "' timeout 10 swaymsg " + args + " 2>&1";
    std::string out;
    if (FILE* f = popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        pclose(f);
    }
    return out;
}

namespace {

std::string run(const std::string& line) {
    std::string out;
    if (FILE* f = popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        pclose(f);
    }
    return out;
}

}  // namespace

std::string Compositor::log() const {
    std::ifstream in(m_runtime + "/log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::optional<std::string> Compositor::kwin_script(const std::string& code) {
    if (m_kind != Kind::KWin || m_pid <= 0) return std::nullopt;
    const std::string name = "quorlin-" + std::to_string(++m_scripts);
    const std::string path = m_runtime + "/" + name + ".js";
    // Its last line says it ran to the end; print() goes to KWin's standard error.
    const std::string end = "js: " + name + " ran";
    std::ofstream(path) << code << "\nprint(\"" << name << " ran\");\n";
    chown(path.c_str(), m_uid, m_gid);
    const std::string send = "DBUS_SESSION_BUS_ADDRESS='unix:path=" + m_runtime +
                             "/bus' timeout 10 dbus-send --session --print-reply "
                             "--dest=org.kde.KWin ";
    const std::size_t from = log().size();
    const std::string loaded = run(send + "/Scripting org.kde.kwin.Scripting.loadScript string:'" +
                                   path + "' string:'" + name + "' 2>&1");
    int id = -1;
    const std::size_t at = loaded.find("int32 ");
    if (at == std::string::npos || std::sscanf(loaded.c_str() + at, "int32 %d", &id) != 1 || id < 0)
        return std::nullopt;
    const std::string object = "/" + std::to_string(id) + " org.kde.kwin.Script.";
    run(send + object + "run >/dev/null 2>&1");
    std::string said;
    for (int waited = 0; waited < 5000; waited += 20) {
        said = log();
        if (said.find(end, from) != std::string::npos) break;
        pause_ms(20);
    }
    run(send + object + "stop >/dev/null 2>&1");  // and unloaded
    const std::size_t done = said.find(end, from);
    if (done == std::string::npos) return std::nullopt;
    std::string printed;
    for (std::size_t line = said.find("js: ", from); line < done;
         line = said.find("js: ", line + 1)) {
        const std::size_t stop = said.find('\n', line);
        printed += said.substr(line + 4, stop - line - 4) + "\n";
    }
    return printed;
}

namespace {

// KWin 5.27's output management (kde_output_management_v2 and its output
// devices, bound at version 1), by request and event number; only what this
// sends is named with its arguments, and every event with its own so that
// it can be read and dropped.
const wl_interface* none[8] = {};
extern const wl_interface output_mode_interface;
const wl_interface* mode_types[] = {&output_mode_interface};
const wl_message output_mode_events[] = {
    {"size", "ii", none}, {"refresh", "i", none}, {"preferred", "", none}, {"removed", "", none}};
const wl_interface output_mode_interface = {
    "kde_output_device_mode_v2", 1, 0, nullptr, 4, output_mode_events,
};
const wl_message output_device_events[] = {
    {"geometry", "iiiiissi", none}, {"current_mode", "o", mode_types},
    {"mode", "n", mode_types},      {"done", "", none},
    {"scale", "f", none},           {"edid", "s", none},
    {"enabled", "i", none},         {"uuid", "s", none},
    {"serial_number", "s", none},   {"eisa_id", "s", none},
    {"capabilities", "u", none},    {"overscan", "u", none},
    {"vrr_policy", "u", none},      {"rgb_range", "u", none},
};
const wl_interface output_device_interface = {
    "kde_output_device_v2", 1, 0, nullptr, std::size(output_device_events), output_device_events,
};
const wl_interface* device_types[] = {&output_device_interface, nullptr};
const wl_interface* device_mode_types[] = {&output_device_interface, &output_mode_interface};
const wl_message configuration_requests[] = {
    {"enable", "oi", device_types},
    {"mode", "oo", device_mode_types},
    {"transform", "oi", device_types},
    {"position", "oii", device_types},
    {"scale", "of", device_types},
    {"apply", "", none},
    {"destroy", "", none},
};
const wl_message configuration_events[] = {{"applied", "", none}, {"failed", "", none}};
const wl_interface configuration_interface = {
    "kde_output_configuration_v2", 1, std::size(configuration_requests),
    configuration_requests,        2, configuration_events,
};
const wl_interface* configuration_types[] = {&configuration_interface};
const wl_message management_requests[] = {{"create_configuration", "n", configuration_types}};
const wl_interface management_interface = {
    "kde_output_management_v2", 1, 1, management_requests, 0, nullptr,
};
enum : std::uint32_t { CreateConfiguration = 0, Scale = 4, Apply = 5, DestroyConfiguration = 6 };

}  // namespace

bool Compositor::kwin_output_scale(double scale, std::string& error) const {
    wl_display* display = wl_display_connect(socket_path().c_str());
    if (!display) return error = "cannot connect to " + socket_path(), false;
    struct Bound {
        wl_proxy* device = nullptr;
        wl_proxy* management = nullptr;
        std::vector<wl_proxy*> modes;  // that the device's events made
        int answer = -1;               // 1 applied, 0 failed
    } bound;
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                auto* b = static_cast<Bound*>(data);
                if (std::strcmp(interface, output_device_interface.name) == 0 && !b->device)
                    b->device = static_cast<wl_proxy*>(
                        wl_registry_bind(registry, name, &output_device_interface, 1));
                if (std::strcmp(interface, management_interface.name) == 0)
                    b->management = static_cast<wl_proxy*>(
                        wl_registry_bind(registry, name, &management_interface, 1));
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &bound);
    wl_display_roundtrip(display);
    bool applied = false;
    if (bound.device && bound.management) {
        // Every event of the device's dropped, its modes kept to be destroyed.
        wl_proxy_add_dispatcher(
            bound.device,
            [](const void* data, void*, std::uint32_t opcode, const wl_message*,
               wl_argument* args) {
                if (opcode == 2 && args[0].o)
                    static_cast<Bound*>(const_cast<void*>(data))
                        ->modes.push_back(reinterpret_cast<wl_proxy*>(args[0].o));
                return 0;
            },
            &bound, nullptr);
        wl_proxy* configuration = wl_proxy_marshal_flags(bound.management, CreateConfiguration,
                                                         &configuration_interface, 1, 0, nullptr);
        using Event = void (*)(void*, wl_proxy*);
        static const Event answers[] = {
            [](void* data, wl_proxy*) { static_cast<Bound*>(data)->answer = 1; },
            [](void* data, wl_proxy*) { static_cast<Bound*>(data)->answer = 0; },
        };
        wl_proxy_add_listener(
            configuration, reinterpret_cast<void (**)(void)>(const_cast<Event*>(answers)), &bound);
        wl_proxy_marshal_flags(configuration, Scale, nullptr, 1, 0, bound.device,
                               wl_fixed_from_double(scale));
        wl_proxy_marshal_flags(configuration, Apply, nullptr, 1, 0);
        while (bound.answer < 0 && wl_display_dispatch(display) >= 0) {
        }
        applied = bound.answer == 1;
        wl_proxy_marshal_flags(configuration, DestroyConfiguration, nullptr, 1,
                               WL_MARSHAL_FLAG_DESTROY);
        if (!applied) error = bound.answer == 0 ? "KWin failed the scale" : "KWin went away";
    } else {
        error = "KWin offers no output management";
    }
    for (wl_proxy* mode : bound.modes) wl_proxy_destroy(mode);
    if (bound.device) wl_proxy_destroy(bound.device);
    if (bound.management) wl_proxy_destroy(bound.management);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return applied;
}

bool Compositor::screenshot(Image& out) const {
    if (m_kind == Kind::KWin) return false;  // KWin takes them only over D-Bus
    const std::string env =
        "XDG_RUNTIME_DIR='" + m_runtime + "' WAYLAND_DISPLAY='" + m_socket + "' ";
    // weston writes a PNG into the working directory; ImageMagick makes it a PPM.
    std::string line = m_kind == Kind::Sway
                           ? env + "timeout 10 grim -t ppm - 2>/dev/null"
                           : "d=$(mktemp -d) && cd \"$d\" && " + env +
                                 "timeout 10 weston-screenshooter >/dev/null 2>&1; "
                                 "convert \"$d\"/*.png -depth 8 ppm:- 2>/dev/null; rm -rf \"$d\"";
    std::string data;
    if (FILE* f = popen(line.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        pclose(f);
    }
    // P6, width, height, maxval, one blank, then RGB bytes.
    int width = 0, height = 0, maxval = 0, consumed = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 ||
        maxval != 255 || width <= 0 || height <= 0)
        return false;
    std::size_t at = static_cast<std::size_t>(consumed) + 1;
    if (data.size() < at + static_cast<std::size_t>(width) * height * 3) return false;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(data[at + i * 3 + k]); };
        out.pixels[i] = (b(0) << 16) | (b(1) << 8) | b(2);
    }
    return true;
}

// --- the keyboard ----------------------------------------------------------

VirtualKeyboard::~VirtualKeyboard() {
    if (m_keyboard) zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_manager));
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

bool VirtualKeyboard::connect(const std::string& socket_path, std::string& error,
                              const char* layouts) {
    m_display = wl_display_connect(socket_path.c_str());
    if (!m_display) {
        error = "cannot connect to " + socket_path;
        return false;
    }
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                auto* self = static_cast<VirtualKeyboard*>(data);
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
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (keymap) {
        // The compositor takes a virtual keyboard's modifiers as told, not
        // from its keys.
        auto mask = [&](const char* name) {
            xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
            return i == XKB_MOD_INVALID ? 0u : 1u << i;
        };
        m_modifier_masks = {{KEY_LEFTALT, mask(XKB_MOD_NAME_ALT)},
                            {KEY_LEFTSHIFT, mask(XKB_MOD_NAME_SHIFT)},
                            {KEY_LEFTCTRL, mask(XKB_MOD_NAME_CTRL)}};
        xkb_keymap_unref(keymap);
    }
    if (context) xkb_context_unref(context);
    if (!text) {
        error = std::string("cannot make a keymap of ") + layouts + " (xkb-data missing?)";
        return false;
    }
    const std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
        error = "cannot hand the keymap over";
        if (fd >= 0) ::close(fd);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    if (wl_display_roundtrip(m_display) < 0) {
        error = "the compositor refused the virtual keyboard";
        return false;
    }
    return true;
}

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
        ok = send(k, true) && ok;
        for (const auto& [code, bit] : m_modifier_masks)
            if (code == k) mods |= bit;
    }
    if (mods) zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    ok = send(key, true) && ok;
    ok = send(key, false) && ok;
    if (mods) zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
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
    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, m_seat);
    return wl_display_roundtrip(m_display) >= 0;
}

bool VirtualPointer::move_to(int x, int y) {
    if (!m_pointer) return false;
    zwlr_virtual_pointer_v1_motion_absolute(
        m_pointer, m_time++, static_cast<unsigned>(x), static_cast<unsigned>(y),
        static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return wl_display_roundtrip(m_display) >= 0;
}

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
    bool up = button(b, false);
    return down && up;
}

// --- KWin's fake input -------------------------------------------------------

namespace {

// org_kde_kwin_fake_input as KWin 5.27 offers it (version 4), by request
// number; only the requests this sends are named with their arguments.
const wl_interface* no_types[3] = {nullptr, nullptr, nullptr};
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
enum FakeInputRequest : std::uint32_t {
    Authenticate = 0,
    Button = 2,
    PointerMotionAbsolute = 9,
    KeyboardKey = 10,
};

}  // namespace

KWinInput::~KWinInput() {
    if (m_to >= 0) ::close(m_to);  // the child ends at the end of its commands
    if (m_from >= 0) ::close(m_from);
    if (m_child > 0) waitpid(m_child, nullptr, 0);
}

namespace {

// The child's side: fake input bound and authenticated, then each command
// (opcode and two arguments) sent and answered once KWin has it.
[[noreturn]] void serve_fake_input(const std::string& socket_path, int from, int to) {
    char ok = 0;
    wl_display* display = wl_display_connect(socket_path.c_str());
    wl_proxy* input = nullptr;
    if (display) {
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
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
    if (write(to, &ok, 1) != 1 || !ok) _exit(1);
    std::uint32_t command[3];
    while (read(from, command, sizeof command) == sizeof command) {
        wl_proxy_marshal_flags(input, command[0], nullptr, 4, 0, command[1], command[2]);
        ok = wl_display_roundtrip(display) >= 0;
        if (write(to, &ok, 1) != 1) break;
    }
    _exit(0);
}

}  // namespace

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
        if (getuid() != kwin.user() &&
            (setgroups(0, nullptr) != 0 || setgid(kwin.group()) != 0 || setuid(kwin.user()) != 0))
            _exit(126);
        // Changing user made it undumpable, which hides its program from KWin.
        prctl(PR_SET_DUMPABLE, 1);
        serve_fake_input(kwin.socket_path(), commands[0], answers[1]);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    m_to = commands[1];
    m_from = answers[0];
    char ok = 0;
    if (m_child < 0 || read(m_from, &ok, 1) != 1 || !ok) {
        error = "KWin gave no fake input of version 4 (its permission checks on?)";
        return false;
    }
    return true;
}

bool KWinInput::request(std::uint32_t opcode, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t command[3] = {opcode, a, b};
    char ok = 0;
    return m_to >= 0 && write(m_to, command, sizeof command) == sizeof command &&
           read(m_from, &ok, 1) == 1 && ok;
}

bool KWinInput::move_to(int x, int y) {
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

bool KWinInput::tap(unsigned key, const std::vector<unsigned>& held) {
    bool ok = true;
    for (unsigned k : held) ok = send(k, true) && ok;
    ok = send(key, true) && ok;
    ok = send(key, false) && ok;
    for (auto it = held.rbegin(); it != held.rend(); ++it) ok = send(*it, false) && ok;
    return ok;
}

}  // namespace wayland_test
