#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace display::x11 {

// The waits of start-up, each on answers from the server.
enum class StartupStage { Connect, Atoms, Screen, Settings, Fonts };

// Where an opening is, shared by the thread that opens and the one that
// waits for it.
class StartupStages {
  public:
    // The opening thread: now waiting on `stage`.
    void enter(StartupStage stage);
    // The opening thread: waits until the waiter's own work is done.
    void wait_for_local_work();
    // The opening thread, when done: false if the waiter has given up, and
    // what was opened is the opener's to close.
    bool hand_over();

  private:
    friend bool open_within_bounds(const std::string&, std::function<void(StartupStages&)>,
                                   std::function<void()>, std::string&);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    StartupStage m_stage = StartupStage::Connect;
    long long m_entered_ms = 0;
    bool m_local_done = false;
    bool m_done = false;
    bool m_abandoned = false;
};

// Xlib waits for the server without a bound and has no call that returns
// instead; so the opening runs on a thread of its own, and this one waits
// for it stage by stage. Meanwhile this thread first does local_work, which
// needs no server (fontconfig's configuration), while the opening talks to
// the server; the opening waits for it with wait_for_local_work. False when
// a stage outlasts its bound: error names the display and the wait, and the
// opening is left behind, to close what it opened if the server ever answers.
bool open_within_bounds(const std::string& display_name, std::function<void(StartupStages&)> open,
                        std::function<void()> local_work, std::string& error);

// Inside an opening left behind, a broken connection parks its thread rather
// than ending a run that has gone on without it.
bool opening_abandoned();

}  // namespace display::x11
