/*
 * The handler writes each signal's number as one byte into a pipe, and drain or session_end_asked
 * reads it back in ordinary code. It reaches the pipe and the pending termination signal through
 * globals, since a signal handler is given no object. install must come first, and uninstall puts
 * the earlier handlers back.
 */
#include "display/kit/signal_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace display::kit {
namespace {

constexpr int termination[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int max_signal = 65;

volatile sig_atomic_t g_termination = 0;
int g_write_fd = -1;
void (*g_last_word)() = nullptr;
struct sigaction g_previous[max_signal];

void relay_handler(int sig) {
    // write may change errno under the code the signal interrupted.
    int saved_errno = errno;
    if (is_termination_signal(sig)) {
        if (g_termination != 0) {
            // Asked twice: the session's end is not getting there. End now.
            if (g_last_word) g_last_word();
            // The signal is blocked while its handler runs, so the raised one ends the process
            // when the handler returns.
            signal(sig, SIG_DFL);
            raise(sig);
        }
        g_termination = sig;
    }
    unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(g_write_fd, &byte, 1);
    errno = saved_errno;
}

}  // namespace

bool is_termination_signal(int sig) {
    return std::find(std::begin(termination), std::end(termination), sig) != std::end(termination);
}

int pending_termination_signal() {
    return g_termination;
}

SignalRelay::~SignalRelay() {
    uninstall();
}

bool SignalRelay::install(std::span<const int> extra, void (*last_word)()) {
    if (m_installed) return true;
    int fds[2];
    // Non-blocking at both ends: a full pipe drops the byte instead of hanging the handler, and
    // drain stops once the pipe is empty.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    m_read_fd = fds[0];
    g_write_fd = fds[1];
    g_termination = 0;
    g_last_word = last_word;
    m_signals.assign(std::begin(termination), std::end(termination));
    for (int sig : extra)
        if (sig > 0 && sig < max_signal && !is_termination_signal(sig)) m_signals.push_back(sig);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = relay_handler;
    sa.sa_flags = SA_RESTART;
    for (int sig : m_signals) {
        sigaction(sig, &sa, &g_previous[sig]);
        if ((sig == SIGHUP || sig == SIGINT || sig == SIGTSTP) &&
            g_previous[sig].sa_handler == SIG_IGN)
            sigaction(sig, &g_previous[sig], nullptr);
    }
    m_installed = true;
    return true;
}

void SignalRelay::uninstall() {
    if (!m_installed) return;
    // Handlers go back before the pipe closes, so none writes to a closed descriptor.
    // g_termination is kept, so the pending signal can still be asked for.
    for (int sig : m_signals) sigaction(sig, &g_previous[sig], nullptr);
    g_last_word = nullptr;
    close(g_write_fd);
    close(m_read_fd);
    g_write_fd = m_read_fd = -1;
    m_installed = false;
}

void SignalRelay::drain(std::vector<int>& out) {
    if (m_read_fd < 0) return;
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

bool SignalRelay::session_end_asked() {
    std::vector<int> arrived;
    drain(arrived);
    // Other signals drained here are discarded with the local list.
    return std::any_of(arrived.begin(), arrived.end(), is_termination_signal);
}

}  // namespace display::kit
