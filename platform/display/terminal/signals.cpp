#include "signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "display/terminal/terminal_backend.h"
#include "tty_state.h"

namespace display::terminal {
namespace {

constexpr int relayed[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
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

volatile sig_atomic_t g_termination = 0;
int g_write_fd = -1;
struct sigaction g_previous[max_signal];
std::terminate_handler g_previous_terminate = nullptr;

bool is_termination(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

void relay_handler(int sig) {
    int saved_errno = errno;
    if (is_termination(sig)) {
        if (g_termination != 0) {
            // Asked twice: the loop is not getting to it. End now, cleanly.
            TtyState::restore_now();
            signal(sig, SIG_DFL);
            raise(sig);
        }
        g_termination = sig;
    }
    unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(g_write_fd, &byte, 1);
    errno = saved_errno;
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
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    m_read_fd = fds[0];
    g_write_fd = fds[1];
    g_termination = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = relay_handler;
    sa.sa_flags = SA_RESTART;
    for (int sig : relayed) {
        sigaction(sig, &sa, &g_previous[sig]);
        // Started with these ignored (nohup, no job control): keep it that way.
        if ((sig == SIGHUP || sig == SIGINT || sig == SIGTSTP) &&
            g_previous[sig].sa_handler == SIG_IGN)
            sigaction(sig, &g_previous[sig], nullptr);
    }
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
    for (int sig : relayed) sigaction(sig, &g_previous[sig], nullptr);
    for (int sig : fatal_signals()) sigaction(sig, &g_previous[sig], nullptr);
    std::set_terminate(g_previous_terminate);
    g_previous_terminate = nullptr;
    close(g_write_fd);
    close(m_read_fd);
    g_write_fd = m_read_fd = -1;
    m_installed = false;
}

void SignalRelay::drain(std::vector<int>& out) {
    unsigned char buffer[64];
    for (;;) {
        ssize_t n = read(m_read_fd, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) out.push_back(buffer[i]);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

int pending_termination_signal() {
    return g_termination;
}

void reraise_termination_signal() {
    int sig = g_termination;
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
