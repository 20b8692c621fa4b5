#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iterator>

#include "display/terminal/terminal_backend.h"
#include "tty_state.h"

namespace display::terminal {
namespace {

constexpr int relayed[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Every other signal whose default action ends the process; the real-time
// ones are added at run time.
constexpr int fatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT,  SIGQUIT, SIGTRAP,
                         SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,   SIGPIPE,  SIGXCPU, SIGXFSZ,
                         SIGPROF, SIGIO,   SIGPWR,  SIGVTALRM, SIGSTKFLT};
constexpr int max_signal = 65;

std::vector<int> fatal_signals() {
    std::vector<int> all(std::begin(fatal), std::end(fatal));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < max_signal; ++sig) all.push_back(sig);
    return all;
}

struct sigaction g_previous[max_signal];
std::terminate_handler g_previous_terminate = nullptr;

void last_word() {
    TtyState::restore_now();
}

void fatal_handler(int sig) {
    TtyState::restore_now();
    // Whoever handled it before us (a sanitizer's report) gets it next, or
    // the default action ends the process.
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig);
}

[[noreturn]] void terminate_handler() {
    TtyState::restore_now();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

SignalRelay::~SignalRelay() {
    uninstall();
}

bool SignalRelay::install() {
    if (m_installed) return true;
    if (!m_relay.install(relayed, last_word)) return false;
    struct sigaction fa {};
    sigemptyset(&fa.sa_mask);
    fa.sa_handler = fatal_handler;
    fa.sa_flags = SA_NODEFER | SA_RESETHAND;
    for (int sig : fatal_signals()) {
        sigaction(sig, &fa, &g_previous[sig]);
        // Ignored when we started (SIGQUIT for a background job, SIGPIPE in
        // a pipeline that wants errors): stays ignored, nothing to restore.
        if (g_previous[sig].sa_handler == SIG_IGN) sigaction(sig, &g_previous[sig], nullptr);
    }
    g_previous_terminate = std::set_terminate(terminate_handler);
    m_installed = true;
    return true;
}

void SignalRelay::uninstall() {
    if (!m_installed) return;
    m_relay.uninstall();
    for (int sig : fatal_signals()) sigaction(sig, &g_previous[sig], nullptr);
    std::set_terminate(g_previous_terminate);
    g_previous_terminate = nullptr;
    m_installed = false;
}

int pending_termination_signal() {
    return kit::pending_termination_signal();
}

void reraise_termination_signal() {
    int sig = kit::pending_termination_signal();
    if (sig == 0) return;
    TtyState::restore_now();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace display::terminal
