#pragma once

#include <vector>

namespace display::terminal {

// Carries the signals the terminal back end cares about from their handlers
// to the event loop through a pipe the loop watches. Termination requests
// (SIGINT, SIGTERM, SIGHUP) are remembered so the process can end by the same
// signal once the session is over; a second one while the first is pending
// restores the terminal and ends the process at once. Every other signal
// whose default action ends the process, real-time ones included, and
// std::terminate restore the terminal before the process dies as it would
// have; one ignored at start stays ignored. One instance at a time.
class SignalRelay {
  public:
    SignalRelay() = default;
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    ~SignalRelay();

    bool install();
    void uninstall();
    int fd() const { return m_read_fd; }
    // Appends the signals that arrived since the last call.
    void drain(std::vector<int>& out);

  private:
    int m_read_fd = -1;
    bool m_installed = false;
};

}  // namespace display::terminal
