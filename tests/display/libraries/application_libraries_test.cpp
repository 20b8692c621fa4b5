// The real application on each back end maps only that back end's libraries
// (read from /proc/PID/maps once its window is up), and one whose library
// cannot be loaded gives way to the next in the table with one line naming
// the library and its Debian package. A display that goes away ends the run
// the same way on every back end.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would rename its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compositor.h"
#include "pty_screen.h"
#include "required.h"
#include "x_server.h"

namespace {

using display::terminal::testing_support::PtyScreen;
using wayland_test::Compositor;
using x11_test::XServer;

// What a person would call each back end's libraries, by file name.
const std::vector<std::string> x11_libraries = {"libX11.so", "libX11-xcb.so", "libXft.so",
                                                "libXrender.so", "libxcb.so"};
const std::vector<std::string> wayland_libraries = {"libwayland-client.so", "libwayland-cursor.so",
                                                    "libxkbcommon.so", "libpixman-1.so",
                                                    "libffi.so"};
const std::vector<std::string> terminal_libraries = {"libtinfo.so", "libncurses.so",
                                                     "libncursesw.so"};
const std::vector<std::string> font_libraries = {"libfontconfig.so", "libfreetype.so"};

bool wait_until(const std::function<bool()>& pred, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The file names of the shared objects a process has mapped.
std::set<std::string> mapped_objects(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
        names.insert(line.substr(slash + 1));
    }
    return names;
}

// Those of names that belong to the family (libX11.so for libX11.so.6.4.0).
std::vector<std::string> of_family(const std::set<std::string>& names,
                                   const std::vector<std::string>& family) {
    std::vector<std::string> found;
    for (const std::string& n : names)
        for (const std::string& f : family)
            if (n.starts_with(f + ".") || n == f) found.push_back(n);
    return found;
}

std::string joined(const std::set<std::string>& names) {
    std::string all;
    for (const std::string& n : names) all += n + " ";
    return all;
}

// The application started with its standard error kept; killed when this goes.
class App {
  public:
    ~App() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // env: NAME=value to set, NAME alone to remove. Another program where
    // command is given (looked up on the PATH), the application where not.
    bool launch(const std::vector<std::string>& env, std::vector<std::string> command = {}) {
        if (command.empty()) command = {QUORLIN_EXAMPLE_BINARY};
        std::vector<char*> argv;
        for (std::string& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(err[1], 2);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            for (const std::string& e : env) {
                const std::size_t eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ::close(err[1]);
        m_stderr = err[0];
        return m_pid > 0;
    }
    // Ends it (SIGTERM, SIGKILL after five seconds) and returns what it
    // wrote to standard error.
    std::string stop() {
        if (m_pid <= 0) return m_errors;
        ::kill(m_pid, SIGTERM);
        pollfd p{m_stderr, POLLIN, 0};
        char buffer[4096];
        ssize_t n = 1;
        while (n > 0 && poll(&p, 1, 5000) > 0)
            if ((n = read(m_stderr, buffer, sizeof buffer)) > 0)
                m_errors.append(buffer, static_cast<std::size_t>(n));
        if (n != 0) ::kill(m_pid, SIGKILL);  // still writing or silent: stuck
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return m_errors;
    }
    // Its waitpid status once it ends by itself within timeout_ms, with all
    // it wrote to standard error read; nullopt while it still runs.
    std::optional<int> wait_exit(int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buffer[4096];
        ssize_t n = 1;
        while (n > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{m_stderr, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            if ((n = read(m_stderr, buffer, sizeof buffer)) > 0)
                m_errors.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return std::nullopt;
        m_pid = -1;
        return status;
    }
    const std::string& errors() const { return m_errors; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    std::string m_errors;
};

// A top-level window of that name on the server, as a window manager would see it.
bool x_window_named(const std::string& display, const char* title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) {
                found = std::string(name) == title;
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// A directory first in the library search path that holds a file named as
// the library but that is none: the back end cannot load it, everything else can.
class UnusableLibrary {
  public:
    explicit UnusableLibrary(const std::string& soname) {
        const char* tmp = std::getenv("TMPDIR");
        m_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorlin-hidden-" +
                std::to_string(::getpid()) + "-" + soname;
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir + "/" + soname) << "not a shared object: only text in its place, "
                                               "longer than the header an ELF file opens with\n";
    }
    ~UnusableLibrary() { std::filesystem::remove_all(m_dir); }
    std::string search_path() const {
        const char* old = std::getenv("LD_LIBRARY_PATH");
        return "LD_LIBRARY_PATH=" + m_dir + (old && *old ? ":" + std::string(old) : "");
    }

  private:
    std::string m_dir;
};

const char* const title = "Quorlin Example";

// --- each back end maps only its own ---------------------------------------

// The application on X11 or on Wayland, chosen as a desktop would choose,
// true once its window is up.
bool launch_on(App& app, const XServer& x) {
    return app.launch({"QUORLIN_BACKEND", "WAYLAND_DISPLAY", "DISPLAY=" + x.display_name()}) &&
           wait_until([&] { return x_window_named(x.display_name(), title); });
}

bool launch_on(App& app, const Compositor& sway) {
    return app.launch({"QUORLIN_BACKEND", "DISPLAY", "XDG_RUNTIME_DIR=" + sway.runtime_dir(),
                       "WAYLAND_DISPLAY=" + sway.socket_name()}) &&
           wait_until([&] {
               return sway.swaymsg("-t get_tree").find("\"name\": \"Quorlin Example\"") !=
                      std::string::npos;
           });
}

struct BackEndRun {
    const char* name;
    std::vector<std::string> own;                  // one of these is mapped
    std::vector<std::vector<std::string>> others;  // none of these is
};

class MapsOnly : public ::testing::TestWithParam<BackEndRun> {};

void PrintTo(const BackEndRun& r, std::ostream* os) {
    *os << r.name;
}

TEST_P(MapsOnly, ItsOwnLibraries) {
    const BackEndRun& run = GetParam();
    std::string error;
    std::set<std::string> mapped;
    const std::string which = run.name;
    if (which == "x11") {
        REQUIRE_PROGRAMS("Xvfb");
        XServer x;
        ASSERT_TRUE(x.start(error)) << error;
        App app;
        ASSERT_TRUE(launch_on(app, x));
        mapped = mapped_objects(app.pid());
    } else if (which == "wayland") {
        REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
        Compositor sway;
        ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
        App app;
        ASSERT_TRUE(launch_on(app, sway)) << sway.swaymsg("-t get_tree");
        mapped = mapped_objects(app.pid());
    } else {
        PtyScreen s(80, 24);
        ASSERT_TRUE(
            s.start(QUORLIN_EXAMPLE_BINARY, {"QUORLIN_BACKEND", "DISPLAY", "WAYLAND_DISPLAY"}));
        ASSERT_TRUE(s.wait_for([&] { return s.contains(title) && s.contains("Help"); }))
            << s.dump();
        mapped = mapped_objects(s.pid());
    }
    // What was read is a real process's: its own back end's library is there.
    EXPECT_FALSE(of_family(mapped, run.own).empty()) << joined(mapped);
    for (const auto& family : run.others) {
        const std::vector<std::string> found = of_family(mapped, family);
        EXPECT_TRUE(found.empty()) << "a " << run.name << " run maps " << found.front() << " (of "
                                   << found.size() << "); all: " << joined(mapped);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BackEnds, MapsOnly,
    testing::Values(BackEndRun{"x11", x11_libraries, {wayland_libraries, terminal_libraries}},
                    BackEndRun{"wayland", wayland_libraries, {x11_libraries, terminal_libraries}},
                    BackEndRun{"terminal",
                               terminal_libraries,
                               {x11_libraries, wayland_libraries, font_libraries}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- libsystemd only where a bus can be there -------------------------------

// libsystemd and the six libraries it pulls in (libcap, libgcrypt, ...) are
// loaded for the session bus or the accessibility bus only.
const std::vector<std::string> bus_libraries = {"libsystemd.so"};

// A directory of its own, removed with what is in it.
class ScratchDir {
  public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorlin-bus-XXXXXX";
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~ScratchDir() {
        if (!m_path.empty()) std::filesystem::remove_all(m_path);
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// A real session bus daemon on a socket of the test's, killed when this goes.
class BusDaemon {
  public:
    bool start(const std::string& socket, std::string& error) {
        m_address = "unix:path=" + socket;
        if (m_daemon.launch({},
                            {"dbus-daemon", "--session", "--nofork", "--address=" + m_address}) &&
            wait_until([&] { return std::filesystem::exists(socket); }))
            return true;
        error = "dbus-daemon did not come up on " + socket + ": " + m_daemon.stop();
        return false;
    }
    const std::string& address() const { return m_address; }

  private:
    App m_daemon;
    std::string m_address;
};

// One run's environment, from a scratch directory whose "bus" is a live
// session bus where the case has one.
struct BusCase {
    const char* name;
    bool live_bus;  // a daemon listens on DIR/bus
    std::vector<std::string> (*env)(const std::string& dir, const std::string& address);
    bool maps_libsystemd;
};

void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

const BusCase bus_cases[] = {
    {"NoBusAnywhere", false,
     [](const std::string&, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
     },
     false},
    {"RuntimeDirWithoutBus", false,
     [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + dir};
     },
     false},
    {"AddressOfAMissingSocket", false,
     [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/gone",
                                         "XDG_RUNTIME_DIR"};
     },
     false},
    // libsystemd takes an address set empty as the address and never looks
    // in the runtime directory: the bus there is not reached.
    {"EmptyAddressHidesTheRuntimeDirsBus", true,
     [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + dir};
     },
     false},
    {"SessionBusAddress", true,
     [](const std::string&, const std::string& address) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_RUNTIME_DIR"};
     },
     true},
    {"RuntimeDirsBus", true,
     [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + dir};
     },
     true},
    // The path's last slash escaped, as an address may write it; the
    // second entry is tried once the first cannot be reached.
    {"EscapedPathAfterAMissingOne", true,
     [](const std::string& dir, const std::string&) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir +
                                             "/gone;unix:guid=0,path=" + dir + "%2fbus",
                                         "XDG_RUNTIME_DIR"};
     },
     true},
    // A screen reader's bus named outright, no session bus.
    {"AccessibilityBusAddress", true,
     [](const std::string&, const std::string& address) {
         return std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                         "AT_SPI_BUS_ADDRESS=" + address};
     },
     true},
};

// What is mapped once the window is up and the bus, if any, had its turn:
// a load is awaited, its absence given a second after the window showed.
std::vector<std::string> bus_libraries_mapped(pid_t pid, bool expected) {
    std::vector<std::string> found;
    wait_until(
        [&] {
            found = of_family(mapped_objects(pid), bus_libraries);
            return !found.empty();
        },
        expected ? 10000 : 1000);
    return found;
}

class BusLibrary : public ::testing::TestWithParam<BusCase> {};

TEST_P(BusLibrary, IsMappedOnX11OnlyWhereABusCanBeThere) {
    const BusCase& c = GetParam();
    REQUIRE_PROGRAMS("Xvfb", "dbus-daemon");
    std::string error;
    XServer x;
    ASSERT_TRUE(x.start(error)) << error;
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    BusDaemon bus;
    if (c.live_bus) {
        ASSERT_TRUE(bus.start(dir.path() + "/bus", error)) << error;
    }
    std::vector<std::string> env = c.env(dir.path(), bus.address());
    for (const char* name : {"QUORLIN_BACKEND", "WAYLAND_DISPLAY", "SESSION_MANAGER"})
        env.push_back(name);
    if (std::string(c.name) != "AccessibilityBusAddress") env.push_back("AT_SPI_BUS_ADDRESS");
    env.push_back("DISPLAY=" + x.display_name());
    App app;
    ASSERT_TRUE(app.launch(env));
    ASSERT_TRUE(wait_until([&] { return x_window_named(x.display_name(), title); }));
    const std::vector<std::string> found = bus_libraries_mapped(app.pid(), c.maps_libsystemd);
    if (c.maps_libsystemd)
        EXPECT_FALSE(found.empty()) << joined(mapped_objects(app.pid()));
    else
        EXPECT_TRUE(found.empty()) << "mapped " << found.front() << " with no bus to reach";
}

INSTANTIATE_TEST_SUITE_P(Environments, BusLibrary, testing::ValuesIn(bus_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BusLibrary, IsNotMappedOnWaylandWithoutABus) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    std::string error;
    Compositor sway;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    ASSERT_FALSE(std::filesystem::exists(sway.runtime_dir() + "/bus"));
    App app;
    ASSERT_TRUE(
        app.launch({"QUORLIN_BACKEND", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                    "SESSION_MANAGER", "XDG_RUNTIME_DIR=" + sway.runtime_dir(),
                    "WAYLAND_DISPLAY=" + sway.socket_name()}));
    ASSERT_TRUE(wait_until([&] {
        return sway.swaymsg("-t get_tree").find("\"name\": \"Quorlin Example\"") !=
               std::string::npos;
    })) << sway.swaymsg("-t get_tree");
    const std::vector<std::string> found = bus_libraries_mapped(app.pid(), false);
    EXPECT_TRUE(found.empty()) << "mapped " << found.front() << " with no bus to reach";
}

// --- a library that cannot be loaded ---------------------------------------

// xkbcommon comes after wayland-client and wayland-cursor: those were loaded
// and must be gone again from the X11 run that follows.
TEST(UnusableLibrary, WaylandGivesWayToX11WithOneLineNamingIt) {
    REQUIRE_PROGRAMS("Xvfb");
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    std::string error;
    XServer x;
    ASSERT_TRUE(x.start(error)) << error;
    Compositor sway;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    UnusableLibrary hidden("libxkbcommon.so.0");
    App app;
    ASSERT_TRUE(app.launch({"QUORLIN_BACKEND", "DISPLAY=" + x.display_name(),
                            "XDG_RUNTIME_DIR=" + sway.runtime_dir(),
                            "WAYLAND_DISPLAY=" + sway.socket_name(), hidden.search_path()}));
    ASSERT_TRUE(wait_until([&] { return x_window_named(x.display_name(), title); }));
    const std::set<std::string> mapped = mapped_objects(app.pid());
    EXPECT_FALSE(of_family(mapped, x11_libraries).empty()) << joined(mapped);
    EXPECT_TRUE(of_family(mapped, wayland_libraries).empty()) << joined(mapped);
    EXPECT_EQ(app.stop(),
              "quorlin-example: wayland: libxkbcommon.so.0 cannot be loaded: invalid ELF header "
              "(Debian package libxkbcommon0); using X11 instead\n");
}

// Xft comes after Xlib and xcb; the terminal is next, and the line is
// on its screen once the run is over.
TEST(UnusableLibrary, X11GivesWayToTheTerminalWithOneLineNamingIt) {
    REQUIRE_PROGRAMS("Xvfb");
    std::string error;
    XServer x;
    ASSERT_TRUE(x.start(error)) << error;
    UnusableLibrary hidden("libXft.so.2");
    PtyScreen s(160, 24);  // the line unwrapped
    ASSERT_TRUE(
        s.start(QUORLIN_EXAMPLE_BINARY, {"QUORLIN_BACKEND", "WAYLAND_DISPLAY",
                                         "DISPLAY=" + x.display_name(), hidden.search_path()}));
    ASSERT_TRUE(s.wait_for([&] { return s.contains(title) && s.contains("Help"); })) << s.dump();
    const std::set<std::string> mapped = mapped_objects(s.pid());
    EXPECT_FALSE(of_family(mapped, terminal_libraries).empty()) << joined(mapped);
    EXPECT_TRUE(of_family(mapped, x11_libraries).empty()) << joined(mapped);
    ::kill(s.pid(), SIGTERM);
    ASSERT_TRUE(s.wait_exit()) << s.dump();
    EXPECT_TRUE(
        s.contains("quorlin-example: x11: libXft.so.2 cannot be loaded: invalid ELF "
                   "header (Debian package libxft2); using the terminal instead"))
        << s.dump();
}

// Nothing after the terminal: the reason names the library.
TEST(UnusableLibrary, TheTerminalsIsNamedWhenNothingElseIsLeft) {
    UnusableLibrary hidden("libtinfo.so.6");
    PtyScreen s(200, 10);
    ASSERT_TRUE(s.start(QUORLIN_EXAMPLE_BINARY,
                        {"QUORLIN_BACKEND", "WAYLAND_DISPLAY", "DISPLAY", hidden.search_path()}));
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << s.dump();
    EXPECT_TRUE(
        s.contains("terminal: libtinfo.so.6 cannot be loaded: invalid ELF header (Debian "
                   "package libtinfo6)"))
        << s.dump();
}

// --- a display that goes away ---------------------------------------------

// However the display goes, the run ends with status 1 and one line on
// standard error that names it.
struct LostDisplay {
    const char* name;
    const char* named;  // in the line, besides the program's name; empty: the display's own name
};

void PrintTo(const LostDisplay& l, std::ostream* os) {
    *os << l.name;
}

class DisplayGoesAway : public ::testing::TestWithParam<LostDisplay> {};

TEST_P(DisplayGoesAway, EndsWithStatusOneAndOneLineNamingIt) {
    const std::string which = GetParam().name;
    std::string error;
    std::optional<int> status;
    std::string errors;
    std::string named = GetParam().named;
    if (which == "headless") {
        // Nothing drives it: the in-memory screen gives up at its first wait.
        App app;
        ASSERT_TRUE(app.launch({"QUORLIN_BACKEND=headless", "DISPLAY", "WAYLAND_DISPLAY"}));
        status = app.wait_exit(10000);
        errors = app.errors();
    } else if (which == "x11") {
        REQUIRE_PROGRAMS("Xvfb");
        XServer x;
        ASSERT_TRUE(x.start(error)) << error;
        App app;
        ASSERT_TRUE(launch_on(app, x));
        x.kill_server();
        status = app.wait_exit(10000);
        errors = app.errors();
        named = "'" + x.display_name() + "'";
    } else if (which == "wayland") {
        REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
        Compositor sway;
        ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
        App app;
        ASSERT_TRUE(launch_on(app, sway)) << sway.swaymsg("-t get_tree");
        sway.kill_now();
        status = app.wait_exit(10000);
        errors = app.errors();
        named = "'" + sway.socket_name() + "'";
    } else {
        // Started as nohup starts it, the hang-up is no signal to end by: the
        // terminal is simply gone. Standard error goes to a file, since the
        // terminal's own goes with it.
        const char* tmp = std::getenv("TMPDIR");
        const std::string base =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/quorlin-lost-" + std::to_string(::getpid());
        const std::string script = base + ".sh", log = base + ".err";
        std::ofstream(script) << "#!/bin/sh\nexec '" QUORLIN_EXAMPLE_BINARY "' 2>'" << log << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        PtyScreen s(80, 24);
        ASSERT_TRUE(s.start(script, {"QUORLIN_BACKEND", "DISPLAY", "WAYLAND_DISPLAY"}, {SIGHUP}));
        ASSERT_TRUE(s.wait_for([&] { return s.contains(title) && s.contains("Help"); }))
            << s.dump();
        s.close_terminal();
        status = s.wait_exit(10000);
        std::ifstream in(log);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(script);
        std::filesystem::remove(log);
    }
    ASSERT_TRUE(status) << "still running without its display; said: " << errors;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "status " << *status << ": " << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("quorlin-example: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(named), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, DisplayGoesAway,
                         testing::Values(LostDisplay{"headless", "headless: "},
                                         LostDisplay{"x11", ""}, LostDisplay{"wayland", ""},
                                         LostDisplay{"terminal", "terminal: the terminal hung up"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
