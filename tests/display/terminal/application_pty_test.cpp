// The real application on a pseudo-terminal, read back cell by cell.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "pty_screen.h"

namespace display::terminal {
namespace {

using testing_support::PtyScreen;

const std::vector<std::string> env = {"QUORLIN_BACKEND=terminal"};

void start(PtyScreen& s) {
    ASSERT_TRUE(s.start(QUORLIN_EXAMPLE_BINARY, env));
    // The whole frame, not just the first chunk of it.
    ASSERT_TRUE(s.wait_for([&] {
        return s.contains("Quorlin Example") && s.contains("Help") &&
               s.cell_text(s.columns() - 1, s.rows() - 1) == "\u2518";
    })) << s.dump();
}

void expect_restored(const PtyScreen& s) {
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.modes().c_lflag & ICANON);
    EXPECT_TRUE(s.modes().c_lflag & ECHO);
}

TEST(ApplicationOnPty, FrameFillsTheTerminalWithCaptionCloseBoxAndMenuBar) {
    PtyScreen s(80, 24);
    start(s);
    EXPECT_EQ(s.cell_text(0, 0), "\u250C");
    EXPECT_EQ(s.cell_text(79, 23), "\u2518");
    EXPECT_NE(s.row(1).find("Quorlin Example"), std::string::npos) << s.dump();
    EXPECT_NE(s.row(1).find("X"), std::string::npos);
    EXPECT_NE(s.row(2).find("File"), std::string::npos);
    EXPECT_NE(s.row(2).find("Help"), std::string::npos);

    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(99, 29) == "\u2518"; })) << s.dump();
    for (int y = 1; y < 29; ++y) EXPECT_NE(s.cell_text(79, y), "\u2502") << "row " << y;
    EXPECT_NE(s.row(1).find("Quorlin Example"), std::string::npos);

    s.send("\x1b[1;3S");  // Alt+F4 as xterm sends it
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    expect_restored(s);
}

TEST(ApplicationOnPty, SigtermEndsTheSessionByThatSignalWithTheTerminalRestored) {
    PtyScreen s(80, 24);
    start(s);
    ::kill(s.pid(), SIGTERM);
    auto status = s.wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    expect_restored(s);
}

}  // namespace
}  // namespace display::terminal
