#include "x11_opening.h"

#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include "display/kit/clock.h"

namespace display::x11 {

namespace {

long long now_ms() {
    return static_cast<long long>(kit::now_us() / 1000);
}

// A server answers each of these in milliseconds, even at login with many
// clients starting; past a few seconds it is not slow but stuck. The fonts
// are the exception: fontconfig may be building its caches on a first run,
// which is local work and takes its time.
struct Bound {
    const char* wait;
    int ms;
};
constexpr Bound bounds[] = {
    {"the connection set-up", 5000}, {"the first round trip", 5000}, {"the screen queries", 5000},
    {"the desktop settings", 5000},  {"the font requests", 20000},
};

thread_local const std::atomic<bool>* t_abandoned = nullptr;

}  // namespace

void StartupStages::enter(StartupStage stage) {
    // The waiter is not woken: it looks at the stage when the bound of the
    // one before runs out, and only then is this one's entry time of use.
    std::lock_guard lock(m_mutex);
    m_stage = stage;
    m_entered_ms = now_ms();
}

void StartupStages::wait_for_local_work() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_local_done; });
}

bool StartupStages::hand_over() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_changed.notify_all();
    return !m_abandoned;
}

bool opening_abandoned() {
    return t_abandoned && t_abandoned->load();
}

bool open_within_bounds(const std::string& display_name, std::function<void(StartupStages&)> open,
                        std::function<void()> local_work, std::string& error) {
    auto stages = std::make_shared<StartupStages>();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    stages->m_entered_ms = now_ms();
    // Signals stay with the thread that runs the application.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    std::thread opener([stages, abandoned, open = std::move(open)] {
        t_abandoned = abandoned.get();
        open(*stages);
        // A connection the opening closes itself, or that breaks later, is
        // no longer anyone's.
        t_abandoned = nullptr;
    });
    pthread_sigmask(SIG_SETMASK, &was, nullptr);

    // A stage that outlasts its bound meanwhile is seen once this is done.
    if (local_work) local_work();
    std::unique_lock lock(stages->m_mutex);
    stages->m_local_done = true;
    stages->m_changed.notify_all();
    for (;;) {
        if (stages->m_done) break;
        const Bound& bound = bounds[static_cast<int>(stages->m_stage)];
        const long long left = stages->m_entered_ms + bound.ms - now_ms();
        if (left <= 0) {
            stages->m_abandoned = true;
            abandoned->store(true);
            lock.unlock();
            opener.detach();
            error = "X display '" + display_name + "': no answer to " + bound.wait + " within " +
                    std::to_string(bound.ms / 1000) + " s";
            return false;
        }
        stages->m_changed.wait_for(lock, std::chrono::milliseconds(left));
    }
    lock.unlock();
    opener.join();
    return true;
}

}  // namespace display::x11
