// The real application in a real terminal (tmux), driven from the keyboard.
#include <gtest/gtest.h>

#include <vector>

#include "required.h"
#include "tmux_session.h"

namespace display::terminal {
namespace {

using testing_support::TmuxSession;
using Cursor = TmuxSession::Cursor;

const std::string application = QUORLIN_EXAMPLE_BINARY;
const std::string env = "QUORLIN_BACKEND=terminal LANG=C.UTF-8 TERM=screen";

// Where the cursor rests, in the 100 by 30 pane: the frame's border, caption
// and menu bar take rows 0-2; the drop-down's border is row 3.
constexpr Cursor on_file{2, 2, true};
constexpr Cursor on_new{3, 4, true};
constexpr Cursor on_exit{3, 5, true};

struct WayIn {
    const char* name;
    const char* enter_bar;  // tmux keys that put the menu bar in charge, or null
    const char* open_file;  // then the keys that open File
};

void PrintTo(const WayIn& w, std::ostream* os) {
    *os << w.name;
}

class ApplicationInTmux : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PROGRAMS("tmux"); }
};

class OpeningFile : public testing::TestWithParam<WayIn> {
  protected:
    void SetUp() override { REQUIRE_PROGRAMS("tmux"); }
    // Opens File the way the row says; false (with the screen reported) if it did not open.
    bool open_file(TmuxSession& tmux) {
        const WayIn& way = GetParam();
        if (way.enter_bar) {
            tmux.send_keys(way.enter_bar);
            // A person sees the bar take over before pressing the next key.
            EXPECT_TRUE(tmux.wait_for_cursor(on_file)) << tmux.capture();
        }
        tmux.send_keys(way.open_file);
        bool open = tmux.wait_for_text("Exit") && tmux.wait_for_cursor(on_new);
        EXPECT_TRUE(open) << tmux.capture();
        return open;
    }
};

TEST_P(OpeningFile, NewShowsTheBoxAndExitEndsWithStatusZero) {
    TmuxSession tmux(100, 30);
    ASSERT_TRUE(tmux.start(application, env));
    ASSERT_TRUE(tmux.wait_for_text("Quorlin Example")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("File  Help"), std::string::npos) << tmux.capture();

    ASSERT_TRUE(open_file(tmux));
    std::string menu = tmux.capture();
    EXPECT_NE(menu.find("New"), std::string::npos);
    tmux.send_keys("Enter");  // New, highlighted on opening
    ASSERT_TRUE(tmux.wait_for_text("New button clicked")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("menu demo"), std::string::npos);
    EXPECT_EQ(tmux.capture().find("Exit"), std::string::npos) << "the drop-down stayed:\n"
                                                              << tmux.capture();
    tmux.send_keys("Enter");  // OK
    ASSERT_TRUE(tmux.wait_for_gone("New button clicked")) << tmux.capture();

    ASSERT_TRUE(open_file(tmux));
    tmux.send_keys("Down");
    ASSERT_TRUE(tmux.wait_for_cursor(on_exit)) << tmux.capture();
    tmux.send_keys("Enter");
    auto status = tmux.wait_exit();
    ASSERT_TRUE(status) << "still running:\n" << tmux.capture();
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpeningFile,
                         testing::Values(WayIn{"F10_then_Down", "F10", "Down"},
                                         WayIn{"F10_then_Enter", "F10", "Enter"},
                                         WayIn{"Escape_then_Down", "Escape", "Down"},
                                         // Escape and f in one write, as a terminal sends Alt+F.
                                         WayIn{"Alt_F", nullptr, "Escape f"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationInTmux, EscapeClosesTheMenuThenAltF4ClosesTheFrame) {
    TmuxSession tmux(100, 30);
    ASSERT_TRUE(tmux.start(application, env));
    ASSERT_TRUE(tmux.wait_for_text("Quorlin Example")) << tmux.capture();
    tmux.send_keys("F10");
    tmux.send_keys("Down");
    ASSERT_TRUE(tmux.wait_for_text("Exit")) << tmux.capture();
    tmux.send_keys("Escape");  // back to the bar
    ASSERT_TRUE(tmux.wait_for_cursor(on_file)) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("Exit"), std::string::npos) << tmux.capture();
    tmux.send_keys("Escape");  // out of the bar
    ASSERT_TRUE(tmux.wait_until([&] { return !tmux.cursor().visible; })) << tmux.capture();
    tmux.send_keys("M-F4");
    auto status = tmux.wait_exit();
    ASSERT_TRUE(status) << "Alt+F4 did not close:\n" << tmux.capture();
    EXPECT_EQ(*status, 0);
}

// The pane's command runs in a group no job-control shell watches: Ctrl+Z
// must not stop it for good.
TEST_F(ApplicationInTmux, ControlZAsThePanesCommandIsIgnored) {
    TmuxSession tmux(100, 30);
    ASSERT_TRUE(tmux.start(application, env));
    ASSERT_TRUE(tmux.wait_for_text("Quorlin Example")) << tmux.capture();
    tmux.send_keys("C-z");
    tmux.send_keys("F10");
    ASSERT_TRUE(tmux.wait_for_cursor(on_file)) << "no answer after Ctrl+Z:\n" << tmux.capture();
    tmux.send_keys("Down");
    ASSERT_TRUE(tmux.wait_for_cursor(on_new)) << tmux.capture();
    tmux.send_keys("Down");
    ASSERT_TRUE(tmux.wait_for_cursor(on_exit)) << tmux.capture();
    tmux.send_keys("Enter");
    auto status = tmux.wait_exit();
    ASSERT_TRUE(status) << tmux.capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace display::terminal
