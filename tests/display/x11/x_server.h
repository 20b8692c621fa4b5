#pragma once

#include <sys/types.h>

#include <string>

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

    bool start(std::string& error);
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

}  // namespace x11_test
