// The selection of a back end, run on a real pseudo-terminal so that the
// terminal is always there to fall back on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "pty_screen.h"

namespace {

using display::terminal::testing_support::PtyScreen;

// probe is the program to run, and says is the text it must leave on the terminal.
struct Case {
    const char* name;
    const char* probe;
    std::vector<std::string> env;  // an entry without '=' removes the variable
    const char* says;
};

// Lets a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Selection : public testing::TestWithParam<Case> {};

// The outcome is judged by the text alone; the exit status is not compared, only that the probe
// ended.
TEST_P(Selection, PicksOrSaysWhy) {
    const Case& c = GetParam();
    // Wide enough for the longest message, 92 characters. At 80 columns it would wrap into the
    // second row, which must stay blank.
    PtyScreen s(120, 10);
    ASSERT_TRUE(s.start(c.probe, c.env));
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    // Output may still be waiting in the pseudo-terminal when the probe has ended, hence a short
    // wait rather than a single look.
    EXPECT_TRUE(s.wait_for_text(c.says, 1000)) << s.dump();
    // One line and nothing else: no note of something skipped.
    EXPECT_EQ(s.row(1).find_first_not_of(' '), std::string::npos) << s.dump();
}

// DISPLAY is set in the first three cases to show that it does not lead this probe to X11: asked
// for by name, X11 is an error, and otherwise the terminal opens. The last case expects "wayland"
// to be an unknown name here.
INSTANTIATE_TEST_SUITE_P(
    WithoutX11, Selection,
    testing::Values(Case{"x11_asked_for",
                         SELECT_PROBE_WITHOUT_X11,
                         {"QUORLIN_BACKEND=x11", "DISPLAY=:0"},
                         "error: this build has no X11 back end (QUORLIN_BACKEND=x11)"},
                    Case{"nothing_asked_for",
                         SELECT_PROBE_WITHOUT_X11,
                         {"QUORLIN_BACKEND", "DISPLAY=:0"},
                         "opened terminal"},
                    Case{"terminal_asked_for",
                         SELECT_PROBE_WITHOUT_X11,
                         {"QUORLIN_BACKEND=terminal", "DISPLAY=:0"},
                         "opened terminal"},
                    Case{"unknown_name",
                         SELECT_PROBE_WITHOUT_X11,
                         {"QUORLIN_BACKEND=wayland"},
                         "error: unknown display back end 'wayland' in QUORLIN_BACKEND "
                         "(use x11, terminal or headless)"}),
    [](const auto& info) { return std::string(info.param.name); });

// "DISPLAY" removes the variable and "DISPLAY=" leaves it empty; both must end in the terminal.
// The case names become part of the test names, so they must be unique within one instantiation
// and hold only letters, digits and underscores; "unknown_name" may appear in both because the
// prefixes differ.
INSTANTIATE_TEST_SUITE_P(
    ThisBuild, Selection,
    testing::Values(
        Case{"headless_asked_for", SELECT_PROBE, {"QUORLIN_BACKEND=headless"}, "opened headless"},
        Case{"no_display", SELECT_PROBE, {"QUORLIN_BACKEND", "DISPLAY"}, "opened terminal"},
        Case{"empty_display", SELECT_PROBE, {"QUORLIN_BACKEND", "DISPLAY="}, "opened terminal"},
        Case{"unknown_name",
             SELECT_PROBE,
             {"QUORLIN_BACKEND=vga"},
             "error: unknown display back end 'vga' in QUORLIN_BACKEND "
             "(use x11, terminal or headless)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
