/*
 * Raises real signals against an installed SignalRelay and checks what each leaves behind: a
 * readable descriptor, a remembered termination signal and the handlers in force. Signal handlers
 * and the pending signal belong to the whole process, so a case reads them before and after the
 * relay's life, and the one that must die by a signal does so in a forked child.
 */
#include "display/kit/signal_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace display::kit {
namespace {

// The zero timeout makes this a snapshot: it answers at once, so a false does not cost a wait.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void (*handler_of(int sig))(int) {
    // A null new action makes sigaction only report the handler in force, leaving it as it is.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

class Termination : public testing::TestWithParam<int> {};

TEST_P(Termination, WakesTheWaitAsksTheSessionToEndAndIsRemembered) {
    const int sig = GetParam();
    SignalRelay relay;
    ASSERT_TRUE(relay.install());
    EXPECT_EQ(pending_termination_signal(), 0);
    EXPECT_FALSE(readable(relay.fd()));
    ASSERT_EQ(raise(sig), 0);
    EXPECT_TRUE(readable(relay.fd()));
    EXPECT_EQ(pending_termination_signal(), sig);
    // Asking also empties the descriptor, so the readable check has to come before this call and
    // the drained one after it.
    EXPECT_TRUE(relay.session_end_asked());
    EXPECT_FALSE(readable(relay.fd())) << "drained";
    EXPECT_FALSE(relay.session_end_asked()) << "asked once";
    relay.uninstall();
    EXPECT_EQ(handler_of(sig), SIG_DFL) << "the handler before is back";
    EXPECT_EQ(pending_termination_signal(), sig) << "kept for the end of the process";
}

int g_last_word_pipe = -1;

void last_word() {
    char byte = 'w';
    // write is async-signal-safe, so this may run inside a signal handler.
    [[maybe_unused]] ssize_t n = write(g_last_word_pipe, &byte, 1);
}

// The loop is not getting to the first: the second ends the process by it,
// after the back end's last word.
TEST_P(Termination, ASecondOneWhileTheFirstIsPendingEndsTheProcessByIt) {
    const int sig = GetParam();
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_last_word_pipe = said[1];
        SignalRelay relay;
        // Each way out of the child has its own exit status, and _exit keeps it from running the
        // rest of the test program.
        if (!relay.install({}, last_word)) _exit(2);
        raise(sig);
        if (pending_termination_signal() != sig) _exit(3);
        raise(sig);
        _exit(4);
    }
    ::close(said[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    char byte = 0;
    // The parent's write end is closed and the child is gone, so a missing last word reads as 0
    // bytes instead of blocking.
    EXPECT_EQ(read(said[0], &byte, 1), 1) << "no last word";
    ::close(said[0]);
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(SignalRelay, ExtraSignalsAreRelayedWithoutEndingTheSession) {
    SignalRelay relay;
    const int extra[] = {SIGWINCH, SIGCONT};
    ASSERT_TRUE(relay.install(extra));
    raise(SIGWINCH);
    raise(SIGCONT);
    std::vector<int> arrived;
    relay.drain(arrived);
    EXPECT_EQ(arrived, (std::vector<int>{SIGWINCH, SIGCONT}));
    EXPECT_EQ(pending_termination_signal(), 0);
    raise(SIGWINCH);
    EXPECT_FALSE(relay.session_end_asked());
    relay.uninstall();
    EXPECT_EQ(handler_of(SIGWINCH), SIG_DFL);
}

struct StartedIgnored {
    int signal;
    bool stays_ignored;
};

class IgnoredAtStart : public testing::TestWithParam<StartedIgnored> {};

// nohup and a shell's background jobs ignore these on purpose; a SIGTERM
// someone ignored by accident is still a request to end.
TEST_P(IgnoredAtStart, OnlyHangUpInterruptAndStopStayIgnored) {
    const int sig = GetParam().signal;
    signal(sig, SIG_IGN);
    {
        SignalRelay relay;
        const int extra[] = {SIGTSTP};
        ASSERT_TRUE(relay.install(extra));
        EXPECT_EQ(handler_of(sig) == SIG_IGN, GetParam().stays_ignored);
    }
    // The relay went out of scope without uninstall being called, so this holds its destructor to
    // putting the handler back.
    EXPECT_EQ(handler_of(sig), SIG_IGN) << "as it was before";
    signal(sig, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart,
                         testing::Values(StartedIgnored{SIGHUP, true}, StartedIgnored{SIGINT, true},
                                         StartedIgnored{SIGTSTP, true},
                                         StartedIgnored{SIGTERM, false}),
                         [](const auto& info) {
                             return std::string(sigabbrev_np(info.param.signal));
                         });

}  // namespace
}  // namespace display::kit
