#pragma once

#include <string>

namespace display::terminal {

// The terminal's modes and screen as we found them, and the way back. The
// way back is also kept where a signal handler can use it: restore_now()
// only makes async-signal-safe calls.
class TtyState {
  public:
    TtyState() = default;
    TtyState(const TtyState&) = delete;
    TtyState& operator=(const TtyState&) = delete;
    ~TtyState();

    // Saves the modes, switches to raw input (signals from ^C, ^Z stay on)
    // and writes setup; restore is written when leaving, and after it, the
    // last time, the parting note on standard error. Returns false with a
    // one-line error.
    bool enter(int in_fd, int out_fd, std::string setup, std::string restore,
               std::string parting_note, std::string& error);
    // Writes restore and puts the modes back; does nothing when not entered.
    void leave();
    // Gives the terminal back for a while (being stopped); reenter() returns.
    void suspend();
    // Back from being stopped. The modes saved at enter() stay the ones
    // restored: what the terminal has now may be our own raw mode.
    bool reenter();
    bool entered() const { return m_entered; }

    // For signal handlers and the terminate handler: the terminal is given
    // back for good.
    static void restore_now() noexcept;

  private:
    static void give_back(bool for_good) noexcept;
    bool apply_raw();

    int m_in = -1;
    int m_out = -1;
    std::string m_setup;
    bool m_entered = false;
};

}  // namespace display::terminal
