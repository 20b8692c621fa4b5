/*
 * Runs a real sway, KWin or Weston for a test as a child process, and carries the test's commands
 * and screenshots to and from it. start() makes a private runtime directory, writes the settings
 * into it, forks the compositor and waits until its sockets appear there. The other methods find
 * the compositor through that directory and the socket names found in it, so they need a start()
 * that succeeded. Commands and screenshots go through command-line programs, while the KWin scale
 * is set by speaking its Wayland protocol directly. stop() ends the processes first and removes
 * the directory last.
 */
#include "compositor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_output.h"
#include "required.h"

namespace wayland_test {

namespace {

// Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500,000,000
// ns.
void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// The compositor's socket and, for sway, its IPC socket, once they exist.
void find_sockets(const std::string& dir, std::string& socket, std::string& ipc) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error code given, a directory that cannot be opened yields an empty range instead
    // of an exception, and the names stay as they were.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Skips the plain lock file that libwayland keeps beside its socket, whose name also
        // begins with "wayland-".
        if (!entry.is_socket(ec)) continue;
        if (name.rfind("wayland-", 0) == 0) socket = name;
        // The whole path here, as SWAYSOCK takes one, while WAYLAND_DISPLAY takes a bare name
        // looked up in XDG_RUNTIME_DIR.
        if (name.rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
    }
}

}  // namespace

// Besides the compositor itself, these are the tools the other methods call: swaymsg and grim for
// sway, dbus-send for KWin's scripts, and convert to turn weston's PNG into a PPM.
std::vector<std::string> Compositor::programs(Kind kind) {
    if (kind == Kind::Sway) return {"sway", "swaymsg", "grim"};
    if (kind == Kind::KWin) return {"kwin_wayland", "dbus-daemon", "dbus-send"};
    return {"weston", "weston-screenshooter", "convert"};
}

bool Compositor::installed(Kind kind) {
    return test_support::missing_programs(programs(kind)).empty();
}

// The order matters: the directory and its owner come first, since the files are written there and
// handed to that user, and KWin's bus must be up before KWin is forked. After a failure stop()
// still clears away whatever was made, as it checks each part by itself.
bool Compositor::start(Kind kind, std::string& error, double scale) {
    m_kind = kind;
    if (!make_runtime(error)) return false;
    write_config(scale);
    if (m_kind == Kind::KWin && !prepare_kwin(error)) return false;
    m_pid = fork();
    // The child never comes back from this call: it either becomes the compositor or ends with
    // _exit, so only the parent goes on to wait.
    if (m_pid == 0) run_compositor(scale);
    return wait_for_socket(error);
}

bool Compositor::make_runtime(std::string& error) {
    // In the system's temporary directory, which the compositor's user can reach.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorlin-wayland-XXXXXX").string();
    // mkdtemp fills in the X's within the string itself, so the pattern must be writable, and the
    // pointer it returns is good only as long as the pattern is.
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
    // The XDG rules ask for a runtime directory that only its owner can enter. When the test runs
    // as root that owner is now 'nobody', and root can still read the files.
    chmod(dir, 0700);
    m_uid = uid;
    m_gid = gid;
    return true;
}

// The text is in sway's own syntax and is written for every kind, but only sway is told to read
// it. The extra configuration is left out for the others because for KWin it is the content of
// kwinrc.
void Compositor::write_config(double scale) const {
    const std::string config = m_runtime + "/config";
    {
        std::ofstream c(config);
        // Windows float so that they keep a size of their own instead of being tiled. With these
        // repeat settings a held key repeats at 300 ms and again at 800 ms, so holding it for
        // about 500 ms gives exactly one repeat.
        c << "output HEADLESS-1 resolution 1280x1024 position 0 0 scale " << scale
          << "\n"
             "for_window [app_id=\".*\"] floating enable\n"
             "xwayland disable\n"
             "default_border normal\n"
             // Slow enough for a test to hold a key through exactly one repeat.
             "input type:keyboard {\n  repeat_delay 300\n  repeat_rate 2\n}\n"
          << (m_kind == Kind::Sway ? m_extra_config : "");
    }
    chown(config.c_str(), m_uid, m_gid);
}

// Puts in place what KWin needs before it starts: a copy of its binary, its settings and a running
// session bus. It relies on the user and directory that make_runtime() chose.
bool Compositor::prepare_kwin(std::string& error) {
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // KWin's binary carries a file capability, which a container may refuse to
    // run; a copy has none. Its name stays, as KWin's own platform plugin
    // looks for it.
    const std::string kwin = m_runtime + "/kwin_wayland";
    std::error_code ec;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, ec);
    if (ec || chown(kwin.c_str(), uid, gid) != 0 || chmod(kwin.c_str(), 0755) != 0) {
        error = "could not copy kwin_wayland: " + ec.message();
        return false;
    }

    const std::string bus = m_runtime + "/bus";
    // Its settings, in the home it is given.
    const std::string settings = m_runtime + "/.config";
    mkdir(settings.c_str(), 0700);
    chown(settings.c_str(), uid, gid);
    // The pairs hold pointers so that the texts are not copied. Each temporary stream is closed at
    // the end of its statement, so the file is complete before it changes owner and before KWin
    // reads it.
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
        // The groups go before the user, because after setuid the process may no longer change
        // them. If any step fails the child ends rather than carry on as root.
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        // Staying in the foreground keeps the daemon at the process id held in m_bus, which stop()
        // signals and waits for.
        execlp("dbus-daemon", "dbus-daemon", "--nofork", ("--config-file=" + bus_config).c_str(),
               static_cast<char*>(nullptr));
        // _exit, not exit: the child holds a copy of the test's stdio buffers and exit handlers,
        // which must not run a second time.
        _exit(127);
    }
    // KWin is given this bus address at its start, so the socket has to exist first. A daemon that
    // failed to run is noticed only by this time limit.
    for (int waited = 0; !std::filesystem::exists(bus); waited += 20) {
        if (waited > 10000) {
            error = "the session bus made no socket within 10 s";
            return false;
        }
        pause_ms(20);
    }
    return true;
}

// In the child: the compositor, run as its user, its output to the log.
void Compositor::run_compositor(double scale) const {
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    const std::string config = m_runtime + "/config";
    const std::string log = m_runtime + "/log";
    const std::string kwin = m_runtime + "/kwin_wayland";
    const std::string bus = m_runtime + "/bus";
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = ::open("/dev/null", O_RDWR);
    // Opened before the change of user; the descriptor stays usable afterwards whoever owns the
    // file.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(out >= 0 ? out : null, 2);
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    // Inherited values would point at the desktop session the tests were started from instead of
    // at this compositor.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("SWAYSOCK");
    if (m_kind == Kind::Sway) {
        // Headless unless an X display was named; then sway opens its output there, and DISPLAY,
        // cleared above, is set again to that display.
        setenv("WLR_BACKENDS", m_x_display.empty() ? "headless" : "x11", 1);
        if (!m_x_display.empty()) setenv("DISPLAY", m_x_display.c_str(), 1);
        // Pixman renders in software, so no GPU is needed, and the next variable lets wlroots
        // start without any input device.
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
    } else if (m_kind == Kind::KWin) {
        setenv("HOME", m_runtime.c_str(), 1);  // its settings stay in the test's directory
        setenv("KWIN_COMPOSE", "Q", 1);        // QPainter: no GPU here
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        // Its fake input for any client whose program it can read (KWinInput).
        setenv("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1", 1);
        // If set, it would take precedence over .config in HOME, and KWin would miss the settings
        // prepare_kwin() wrote.
        unsetenv("XDG_CONFIG_HOME");
        // Its core's debug lines, which say what it does with an activation.
        setenv("QT_LOGGING_RULES", "kwin_core.debug=true", 1);
        unsetenv("QT_QPA_PLATFORM");
        // Always six decimals: 1.25 is passed as "1.250000".
        const std::string s = std::to_string(scale);
        // Runs the copy, not the installed binary. The socket name must begin with "wayland-", as
        // that is what find_sockets() looks for; the same holds for weston below.
        execl(kwin.c_str(), "kwin_wayland", "--virtual", "--width", "1280", "--height", "1024",
              "--scale", s.c_str(), "--socket", "wayland-1", static_cast<char*>(nullptr));
    } else {
        // The scale is not passed on, so weston runs at 1280x1024 unscaled whatever start() was
        // given.
        execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280",
               "--height=1024", "--socket=wayland-1", "--idle-time=0",
               // --debug lets weston-screenshooter take pictures.
               "--debug", static_cast<char*>(nullptr));
    }
    // Reached only when exec failed. The parent sees the child end in wait_for_socket() and
    // reports the log.
    _exit(127);
}

// Polls every 20 ms for the sockets, and for the child's death so that a failed start is reported
// at once with its log. The 10 s count only the pauses, so slow swaymsg calls come on top.
bool Compositor::wait_for_socket(std::string& error) {
    const std::string log = m_runtime + "/log";
    for (int waited = 0; waited < 10000; waited += 20) {
        find_sockets(m_runtime, m_socket, m_ipc);
        if (!m_socket.empty() && (m_kind != Kind::Sway || !m_ipc.empty())) {
            // The socket is bound before the compositor answers on it.
            if (m_kind == Kind::Sway &&
                swaymsg("-t get_version").find("human_readable") == std::string::npos) {
                // The sockets are there but sway has not yet given its version, so ask again.
                pause_ms(20);
                continue;
            }
            return true;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The process has been reaped and its id may be reused, so stop() must not signal it.
            m_pid = -1;
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // Only the last 600 characters, where the cause usually stands: a log of 1000 is cut
            // from position 400, a shorter one is given whole.
            error = "the compositor ended at start: " +
                    text.substr(text.size() > 600 ? text.size() - 600 : 0);
            return false;
        }
        pause_ms(20);
    }
    error = "the compositor made no socket within 10 s";
    return false;
}

// Ends the compositor with no chance to say goodbye to its clients. The bus and the directory stay
// until stop(). The check matters because kill() with 0 or -1 would signal a whole set of
// processes.
void Compositor::kill_now() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

// Asks politely, allows 100 waits of 20 ms, about 2 s, and then kills; kill_now() does nothing if
// the process has already been reaped. Each member is reset once dealt with, so a second call does
// no harm.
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

// The arguments go through a shell, so the caller must quote brackets and spaces, as in
// "'[app_id=x] border csd'". Error text is mixed into the result, and a sway that hangs is given
// up after 10 s.
std::string Compositor::swaymsg(const std::string& args) const {
    return test_support::command_output("SWAYSOCK='" + m_ipc + "' timeout 10 swaymsg " + args +
                                        " 2>&1");
}

namespace {

std::string run(const std::string& line) {
    return test_support::command_output(line);
}

}  // namespace

std::string Compositor::log() const {
    std::ifstream in(m_runtime + "/log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the code inside KWin and returns what it printed, one line for each print, read back from
// the log. Nothing is returned if KWin is not running, the script did not load, or it did not
// reach its end within about 5 s; a script that ran but printed nothing gives an empty string.
std::optional<std::string> Compositor::kwin_script(const std::string& code) {
    if (m_kind != Kind::KWin || m_pid <= 0) return std::nullopt;
    // A new name for each script keeps its end mark apart from those of earlier ones.
    const std::string name = "quorlin-" + std::to_string(++m_scripts);
    const std::string path = m_runtime + "/" + name + ".js";
    // Its last line says it ran to the end; print() goes to KWin's standard error.
    const std::string end = "js: " + name + " ran";
    std::ofstream(path) << code << "\nprint(\"" << name << " ran\");\n";
    chown(path.c_str(), m_uid, m_gid);
    const std::string send = "DBUS_SESSION_BUS_ADDRESS='unix:path=" + m_runtime +
                             "/bus' timeout 10 dbus-send --session --print-reply "
                             "--dest=org.kde.KWin ";
    // The log only grows, so searching from its present length leaves out what earlier scripts
    // printed.
    const std::size_t from = log().size();
    const std::string loaded = run(send + "/Scripting org.kde.kwin.Scripting.loadScript string:'" +
                                   path + "' string:'" + name + "' 2>&1");
    int id = -1;
    // dbus-send prints the reply as, say, "int32 3", where 3 is the script's number; an error
    // reply has no such text, and a negative number means it was not loaded.
    const std::size_t at = loaded.find("int32 ");
    if (at == std::string::npos || std::sscanf(loaded.c_str() + at, "int32 %d", &id) != 1 || id < 0)
        return std::nullopt;
    // Number 3 gives "/3 org.kde.kwin.Script.", to which "run" or "stop" is added to make the
    // object path and method for dbus-send.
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
    // The end mark begins with "js: " too, so stopping before its position keeps it out. Lines
    // without the prefix are dropped: "js: a", some other line, then the mark gives just "a" and a
    // newline. Of a print that spans lines, only the first is kept.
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
// Declared ahead so that the type table can point to it; extern is what allows a constant to be
// declared without its value.
extern const wl_interface output_mode_interface;
const wl_interface* mode_types[] = {&output_mode_interface};
const wl_message output_mode_events[] = {
    {"size", "ii", none}, {"refresh", "i", none}, {"preferred", "", none}, {"removed", "", none}};
const wl_interface output_mode_interface = {
    "kde_output_device_mode_v2", 1, 0, nullptr, 4, output_mode_events,
};
// The position in the table is the event's number, so "mode" is 2, which the dispatcher below
// relies on. In a signature each letter is one argument; "geometry" has eight, the most here,
// which is why the empty type table has eight entries.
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
// Requests that are never sent are listed too, since they hold the places that give "scale",
// "apply" and "destroy" their numbers 4, 5 and 6.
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

// Connects as a client of its own, sets the scale of the first output KWin announces and waits for
// KWin's verdict. There is no time limit on that wait.
bool Compositor::kwin_output_scale(double scale, std::string& error) const {
    wl_display* display = wl_display_connect(socket_path().c_str());
    if (!display) return error = "cannot connect to " + socket_path(), false;
    // Shared by the callbacks below. It can live on the stack because they run only while this
    // function dispatches events, and the connection is closed before it returns.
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
                // Only the first output is taken; later ones are ignored.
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
    // Once this returns, KWin has announced all its globals, so a pointer still null means it does
    // not offer that interface.
    wl_display_roundtrip(display);
    bool applied = false;
    if (bound.device && bound.management) {
        // Every event of the device's dropped, its modes kept to be destroyed.
        wl_proxy_add_dispatcher(
            bound.device,
            [](const void* data, void*, std::uint32_t opcode, const wl_message*,
               wl_argument* args) {
                // libwayland has already made the proxy for the new mode when the dispatcher runs,
                // so it is ours to destroy. The const_cast is needed because the dispatcher
                // receives its first pointer as const.
                if (opcode == 2 && args[0].o)
                    static_cast<Bound*>(const_cast<void*>(data))
                        ->modes.push_back(reinterpret_cast<wl_proxy*>(args[0].o));
                return 0;
            },
            &bound, nullptr);
        // The null holds the place of the new object's id, which libwayland fills in.
        wl_proxy* configuration = wl_proxy_marshal_flags(bound.management, CreateConfiguration,
                                                         &configuration_interface, 1, 0, nullptr);
        using Event = void (*)(void*, wl_proxy*);
        // Indexed by event number, so the order must match configuration_events: applied, then
        // failed. Static because libwayland keeps the pointer, not a copy.
        static const Event answers[] = {
            [](void* data, wl_proxy*) { static_cast<Bound*>(data)->answer = 1; },
            [](void* data, wl_proxy*) { static_cast<Bound*>(data)->answer = 0; },
        };
        wl_proxy_add_listener(
            configuration, reinterpret_cast<void (**)(void)>(const_cast<Event*>(answers)), &bound);
        // The protocol carries fractions in 1/256 steps, so 1.25 is sent as 320. The change is
        // only pending until the apply request.
        wl_proxy_marshal_flags(configuration, Scale, nullptr, 1, 0, bound.device,
                               wl_fixed_from_double(scale));
        wl_proxy_marshal_flags(configuration, Apply, nullptr, 1, 0);
        // Each call blocks until events arrive. If the connection breaks the answer stays -1,
        // which is reported below as KWin having gone away.
        while (bound.answer < 0 && wl_display_dispatch(display) >= 0) {
        }
        applied = bound.answer == 1;
        // The flag also destroys the proxy on our side, so it is not among those destroyed below.
        wl_proxy_marshal_flags(configuration, DestroyConfiguration, nullptr, 1,
                               WL_MARSHAL_FLAG_DESTROY);
        if (!applied) error = bound.answer == 0 ? "KWin failed the scale" : "KWin went away";
    } else {
        error = "KWin offers no output management";
    }
    // Proxies have to go before the connection they belong to; the last roundtrip makes sure KWin
    // has handled the requests before the disconnect.
    for (wl_proxy* mode : bound.modes) wl_proxy_destroy(mode);
    if (bound.device) wl_proxy_destroy(bound.device);
    if (bound.management) wl_proxy_destroy(bound.management);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return applied;
}

// Has the compositor's own tool write a PPM to standard output and unpacks it. On failure the
// image is left as it was, so a caller may simply try again.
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
        // The exit status is not looked at: a tool that failed leaves data which the checks below
        // reject.
        pclose(f);
    }
    // P6, width, height, maxval, one blank, then RGB bytes.
    int width = 0, height = 0, maxval = 0, consumed = 0;
    // %n stores the length read without counting as a field, hence 3 and not 4. Only a maxval of
    // 255 means one byte per colour.
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 ||
        maxval != 255 || width <= 0 || height <= 0)
        return false;
    // For "P6 1280 1024 255" consumed is 16, and the one blank after it puts the first pixel at
    // 17.
    std::size_t at = static_cast<std::size_t>(consumed) + 1;
    // A picture cut short is refused here, before the loop would read past its end. Widening first
    // keeps the product from overflowing an int.
    if (data.size() < at + static_cast<std::size_t>(width) * height * 3) return false;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(data[at + i * 3 + k]); };
        // Packed as 0xRRGGBB: the bytes 00 66 CC become 0x0066CC. The cast to unsigned char keeps
        // bytes from 0x80 up from turning negative and spilling into the other colours.
        out.pixels[i] = (b(0) << 16) | (b(1) << 8) | b(2);
    }
    return true;
}

}  // namespace wayland_test
