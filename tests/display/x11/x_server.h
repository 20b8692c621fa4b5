#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace x11_test {

// A private Xvfb for one test or suite, optionally with openbox on it. Both
// are killed when this goes, and with the test process if that dies first.
class XServer {
  public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    static bool installed();  // Xvfb is on the PATH
    static bool window_manager_installed();

    // screen as Xvfb takes it (WIDTHxHEIGHTxDEPTH); extra arguments after the rest.
    bool start(std::string& error, const std::string& screen = "1024x768x24",
               const std::vector<std::string>& extra = {});
    bool start_window_manager(std::string& error);
    void kill_server();          // abruptly, as a crash would
    void kill_window_manager();  // likewise
    void stop();

    const std::string& display_name() const { return m_name; }
    pid_t server_pid() const { return m_server; }

  private:
    pid_t m_server = -1;
    pid_t m_wm = -1;
    std::string m_name;
};

// A display name no server answers on.
std::string unused_display_name();
// A listening socket of a display of the test's own, claimed by its bind
// from a range no server and no unused name is taken from, so that tests
// running beside each other never share one; -1 when none could be made.
int listen_on_fake_display(std::string& name, std::string& path);

}  // namespace x11_test
