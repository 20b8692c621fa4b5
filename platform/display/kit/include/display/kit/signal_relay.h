#pragma once

#include <span>
#include <vector>

namespace display::kit {

// Signals carried from their handlers to the window system's wait through a
// pipe whose read end the back end hands the wait. SIGINT, SIGTERM and SIGHUP
// ask the session to end; the one that did is remembered so the process can
// end by it once the session is over, and a second one while it is pending
// ends the process at once by it (after last_word, which must be
// async-signal-safe). SIGHUP, SIGINT and SIGTSTP ignored at start (nohup, a
// background job) stay ignored. One instance at a time: one handler a signal.
class SignalRelay {
  public:
    SignalRelay() = default;
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    ~SignalRelay();

    // extra: signals relayed as well (a terminal's SIGWINCH, SIGTSTP, SIGCONT).
    bool install(std::span<const int> extra = {}, void (*last_word)() = nullptr);
    void uninstall();
    int fd() const { return m_read_fd; }
    // Appends the signals that arrived since the last call.
    void drain(std::vector<int>& out);
    // Drains; true when one of them asks the session to end.
    bool session_end_asked();

  private:
    int m_read_fd = -1;
    bool m_installed = false;
    std::vector<int> m_signals;
};

bool is_termination_signal(int sig);
// The signal that asked the session to end; 0 for none.
int pending_termination_signal();

}  // namespace display::kit
