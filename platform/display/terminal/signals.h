#pragma once

#include <vector>

#include "display/kit/signal_relay.h"

namespace display::terminal {

// The kit's relay with the terminal's own signals (SIGWINCH, SIGTSTP,
// SIGCONT); a second termination request restores the terminal before it
// ends the process. Every other signal whose default action ends the
// process, real-time ones included, and std::terminate restore the terminal
// before the process dies as it would have; one ignored at start stays
// ignored. One instance at a time.
class SignalRelay {
  public:
    SignalRelay() = default;
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    ~SignalRelay();

    bool install();
    void uninstall();
    int fd() const { return m_relay.fd(); }
    // Appends the signals that arrived since the last call.
    void drain(std::vector<int>& out) { m_relay.drain(out); }

  private:
    kit::SignalRelay m_relay;
    bool m_installed = false;
};

}  // namespace display::terminal
