// The real application in a real terminal (tmux), driven from the keyboard.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace display::terminal {
namespace {

using testing_support::TmuxSession;

const std::string application = QUORLIN_EXAMPLE_BINARY;
const std::string env = "QUORLIN_BACKEND=terminal LANG=C.UTF-8 TERM=screen";

TEST(ApplicationInTmux, NewThenExitFromTheKeyboardEndsWithStatusZero) {
    TmuxSession tmux(100, 30);
    ASSERT_TRUE(tmux.start(application, env));
    ASSERT_TRUE(tmux.wait_for_text("Quorlin Example")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("File"), std::string::npos);
    EXPECT_NE(tmux.capture().find("Help"), std::string::npos);

    tmux.send_keys("F10");
    tmux.send_keys("Down");  // opens File
    ASSERT_TRUE(tmux.wait_for_text("Exit")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("New"), std::string::npos);
    tmux.send_keys("Enter");  // New
    ASSERT_TRUE(tmux.wait_for_text("New button clicked")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("menu demo"), std::string::npos);
    tmux.send_keys("Enter");  // OK
    ASSERT_TRUE(tmux.wait_for_gone("New button clicked")) << tmux.capture();

    tmux.send_keys("F10");
    tmux.send_keys("Down");
    ASSERT_TRUE(tmux.wait_for_text("Exit")) << tmux.capture();
    tmux.send_keys("Up");  // wraps to Exit
    tmux.send_keys("Enter");
    auto status = tmux.wait_exit();
    ASSERT_TRUE(status) << "still running:\n" << tmux.capture();
    EXPECT_EQ(*status, 0);
}

TEST(ApplicationInTmux, EscapeThenLetterOpensTheMenu) {
    TmuxSession tmux(100, 30);
    ASSERT_TRUE(tmux.start(application, env));
    ASSERT_TRUE(tmux.wait_for_text("Quorlin Example")) << tmux.capture();
    // Escape and f in one write, as a terminal sends Alt+F.
    tmux.send_keys("Escape f");
    ASSERT_TRUE(tmux.wait_for_text("Exit")) << tmux.capture();
    tmux.send_keys("Escape");
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for_gone("Exit")) << tmux.capture();
    tmux.send_keys("M-F4");
    auto status = tmux.wait_exit();
    ASSERT_TRUE(status) << "Alt+F4 did not close:\n" << tmux.capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace display::terminal
