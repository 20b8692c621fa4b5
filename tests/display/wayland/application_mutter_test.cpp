// The real quorlin-example on mutter, headless.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef QUORLIN_TEST_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

#include "application_wayland_test.h"
#include "required.h"

namespace wayland_test {
namespace {

#ifdef QUORLIN_TEST_HAVE_SDBUS
// GNOME's compositor, headless, on a session bus of its own: keys come in
// through its remote desktop interface, and it says where it places each
// window (MUTTER_DEBUG=placement) on standard error.
class Mutter {
  public:
    Mutter() = default;
    // An instance owns two child processes, a bus connection and a directory, so a copy would end
    // and delete them twice.
    Mutter(const Mutter&) = delete;
    Mutter& operator=(const Mutter&) = delete;
    ~Mutter() {
        // The order matters: the connection closes while its bus still runs, then mutter goes
        // before the bus it uses.
        if (m_bus) sd_bus_flush_close_unref(m_bus);
        // A pid stays -1 when its process was not started or fork failed. The test for a positive
        // pid matters because kill(-1) would signal every process the user may signal.
        for (pid_t pid : {m_mutter, m_dbus})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                // Waiting reaps the child and ensures it has stopped using the directory before
                // that is removed.
                waitpid(pid, nullptr, 0);
            }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    static std::vector<std::string> programs() { return {"mutter", "dbus-daemon"}; }

    // Each step needs the one before it: directory, bus, mutter, connection, session. On failure
    // the comma expression stores the reason and returns false, and the destructor clears up
    // whatever was already started.
    bool start(std::string& error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-mutter-XXXXXX").string();
        // mkdtemp replaces the X's in place. m_dir is set only after success, so a failure leaves
        // the destructor nothing to remove.
        if (!mkdtemp(pattern.data())) return error = "mkdtemp", false;
        m_dir = pattern;
        m_address = "unix:path=" + m_dir + "/bus";
        m_dbus = spawn({"dbus-daemon", "--session", "--nofork", "--address=" + m_address}, "");
        if (!wait_for_file(m_dir + "/bus")) return error = "the session bus never came", false;
        m_mutter = spawn({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                          "1280x1024", "--wayland-display", socket_name()},
                         m_dir + "/mutter.log");
        // The socket appears in m_dir because spawn makes that the child's XDG_RUNTIME_DIR.
        if (!wait_for_file(m_dir + "/" + socket_name()))
            return error = "mutter never listened", false;
        if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, m_address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0)
            return error = "cannot reach the session bus", false;
        // Its remote desktop session lives as long as this connection.
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        bool made = false;
        // The Wayland socket can exist before the remote desktop service answers on the bus, so
        // the call is retried, with up to 100 pauses of 50 ms, about 5 seconds. Freeing the error
        // resets it for the next try and keeps the last one for the message below.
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
        // The path points into the reply, so it is copied before the reply is released.
        m_session = path;
        sd_bus_message_unref(reply);
        if (sd_bus_call_method(m_bus, "org.gnome.Mutter.RemoteDesktop", m_session.c_str(),
                               "org.gnome.Mutter.RemoteDesktop.Session", "Start", &e, nullptr,
                               "") < 0)
            return error = std::string("cannot start the session: ") + e.message, false;
        return true;
    }
    // Sends a press (1), then a release (0), of an evdev key code, with a pause after each. It
    // needs the session path that start() stores.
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
    // Rereads the whole log on each call; a log that does not exist yet gives an empty string.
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
        // If the test dies without running destructors, the kernel kills this child too.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int out =
            ::open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file, and so one offset, so neither overwrites the other.
        dup2(out, 1);
        dup2(out, 2);
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        setenv("MUTTER_DEBUG", "placement", 1);
        // Without these, the child could find the display of the desktop the test is run from.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if exec fails. _exit skips the parent's exit handlers and buffered output
        // copied by fork; the parent notices only when wait_for_file times out.
        _exit(127);
    }
    static bool wait_for_file(const std::string& path) {
        // 500 polls of 20 ms, about 10 seconds.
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
    // Declared after mutter, so it is destroyed first, while the compositor is still running.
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
    // The log only grows, so this offset separates what was said before the keys from what
    // follows; the frame's own placement cannot satisfy the later search.
    const std::size_t before = mutter.said().size();
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(mutter.tap(key));
        pause_ms(300);
    }
    EXPECT_TRUE(wait_said("over transient parent", before)) << mutter.said().substr(before);
    std::ifstream in(log);
    const std::string sent((std::istreambuf_iterator<char>(in)), {});
    // Checked apart from the modal request, so a failure tells a box that never opened from one
    // that was not marked modal.
    EXPECT_NE(sent.find(".set_title(\"menu demo\")"), std::string::npos) << "no box was shown";
    EXPECT_NE(sent.find(".set_modal()"), std::string::npos);
    EXPECT_FALSE(app.wait_exit(0)) << app.errors();
}
#endif

}  // namespace
}  // namespace wayland_test
