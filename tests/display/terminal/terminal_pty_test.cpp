/*
 * Runs the probe program on a pseudo-terminal and checks what a user would see: cells, colours,
 * cursor, input routing, and the terminal's state after the program ends or stops. A test starts
 * the probe, waits for its whole first frame, sends bytes or signals, and waits for a visible
 * effect before it checks anything else. That order matters, since the probe runs on its own and
 * the emulated screen moves on only during a wait. Positions come from the probe's layout: a frame
 * over the whole screen and a box of 24 by 5 cells at 20,6.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "pty_screen.h"

namespace display::terminal {
namespace {

using testing_support::PtyScreen;

// The build has to define this macro as a string with the probe's path.
const char* const probe = QUORLIN_TERMINAL_PROBE;

// Call it after a wait has read the program's last output: the first three checks look at the
// emulator, the others at the kernel's terminal settings. Every check is an EXPECT, so one run
// reports all that was left behind.
void expect_restored(const PtyScreen& s) {
    EXPECT_FALSE(s.alt_screen()) << "alternate screen still on";
    EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_NONE) << "mouse reporting still on";
    EXPECT_TRUE(s.cursor_visible()) << "cursor still hidden";
    termios t = s.modes();
    EXPECT_TRUE(t.c_lflag & ICANON) << "line editing not back";
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo not back";
    EXPECT_TRUE(t.c_iflag & ICRNL) << "input modes not back";
}

void start(PtyScreen& s) {
    ASSERT_TRUE(s.start(probe));
    // The whole first frame: its output may arrive in several reads.
    ASSERT_TRUE(s.wait_for([&] {
        // The status text alone would not do: the bottom right corner lies below and right of it
        // and may come in a later read.
        return s.contains("last: ready") && s.cell_text(s.columns() - 1, s.rows() - 1) == "\u2518";
    })) << s.dump();
}

TEST(TerminalOnPty, ComposesFrameTextAndBoxWithShadowAndCursor) {
    PtyScreen s(80, 24);
    start(s);
    EXPECT_TRUE(s.alt_screen());
    EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_DRAG);
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_EQ(s.cell_text(0, 0), "\u250C");
    EXPECT_EQ(s.cell_text(79, 0), "\u2510");
    EXPECT_EQ(s.cell_text(0, 23), "\u2514");
    EXPECT_EQ(s.cell_text(79, 23), "\u2518");
    // 13 cells: the corner, one edge cell and the 11 characters of the title.
    EXPECT_EQ(s.text_at(0, 0, 13), "\u250C\u2500Probe Frame");
    EXPECT_NE(s.row(2).find("Hello, cells"), std::string::npos);
    EXPECT_NE(s.row(3).find("wide: \u65E5\u672C"), std::string::npos);
    // Column 8 follows "wide: ", which starts at column 2.
    EXPECT_EQ(s.cell(8, 3).width, 2);

    s.send("b");
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(20, 6) == "\u250C"; })) << s.dump();
    EXPECT_EQ(s.text_at(20, 6, 5), "\u250C\u2500Box");
    // Row 8 is the box's row 2; the edge at column 20 and a blank come before the text at 22.
    EXPECT_NE(s.row(8).find("\u2502 Box text"), std::string::npos);
    // The box ends before column 44 and row 11, so its last cell is 43,10.
    EXPECT_EQ(s.cell_text(43, 10), "\u2518");
    // The shadow darkens the frame right of and below the box, not the box.
    EXPECT_LT(s.background_rgb(44, 8), 0x404040u);
    // Row 11 is the first one below the box. Packed colours compare as one number, red first, so
    // less than 0x404040 means a red of 0x40 at most.
    EXPECT_LT(s.background_rgb(30, 11), 0x404040u);
    EXPECT_GT(s.background_rgb(30, 8), 0xC0C0C0u);
    // One column past the shadow the frame is light again, so on this row the shadow is a single
    // cell wide.
    EXPECT_GT(s.background_rgb(45, 8), 0xC0C0C0u);
    // The cursor rests where the box asked for it.
    EXPECT_TRUE(s.cursor_visible());
    // The box's corner at 20,6 plus its hint of 2,2.
    EXPECT_EQ(s.cursor().col, 22);
    EXPECT_EQ(s.cursor().row, 8);

    s.send("b");
    ASSERT_TRUE(s.wait_for([&] { return !s.cursor_visible(); }));
    EXPECT_EQ(s.row(6).find("Box"), std::string::npos) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
}

// One input sequence and the status it must produce. The name becomes part of the test's name, so
// it has to be unique and hold only letters, digits and underscores.
struct InputCase {
    const char* name;
    std::string bytes;
    const char* status;
};

class InputOnPty : public testing::TestWithParam<InputCase> {};

TEST_P(InputOnPty, ReachesTheRightSurface) {
    // 120 columns leave room right of the box for clicks on the frame at columns 99 and 109.
    PtyScreen s(120, 24);
    start(s);
    s.send("b");
    // The cursor shows only while the box is open, so this proves "b" was handled before the next
    // bytes go out.
    ASSERT_TRUE(s.wait_for([&] { return s.cursor_visible(); }));
    s.send(GetParam().bytes);
    EXPECT_TRUE(s.wait_for_text(std::string("last: ") + GetParam().status)) << s.dump();
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
}

// Mouse reports count from 1 and the status from 0: "30;9" is 29,8 on the screen and 9,2 in the
// box. The legacy form adds 32 to each coordinate, so column 100 is sent as byte 132, beyond
// ASCII. Escape and "f" are separate literals because "\x1bf" would read as one hex escape. The
// click at column 500 must leave no trace, so the "z" behind it shows that reading went on
// properly.
INSTANTIATE_TEST_SUITE_P(
    Input, InputOnPty,
    testing::Values(
        InputCase{"f10", "\x1b[21~", "key=79 mods=0 text= in box"},
        InputCase{"escape_then_letter_is_alt",
                  "\x1b"
                  "f",
                  "key=46 mods=4 text=f in box"},
        InputCase{"lone_escape_arrives", "\x1b", "key=1B mods=0 text= in box"},
        InputCase{"text", "x", "key=58 mods=0 text=x in box"},
        InputCase{"sgr_click_in_box", "\x1b[<0;30;9M", "press 1 at 29,8 rel 9,2 in box"},
        InputCase{"sgr_click_in_frame", "\x1b[<2;110;3M", "press 3 at 109,2 rel 109,2 in frame"},
        InputCase{"legacy_click_past_column_95",
                  std::string("\x1b[M ") + char(100 + 32) + char(3 + 32),
                  "press 1 at 99,2 rel 99,2 in frame"},
        InputCase{"click_off_screen_dropped_then_key", "\x1b[<0;500;3Mz",
                  "key=5A mods=0 text=z in box"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalOnPty, ResizeRelaysOutWithoutDebrisAndKeepsTheBoxOnScreen) {
    PtyScreen s(80, 24);
    start(s);
    s.send("b");
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(20, 6) == "\u250C"; }));

    s.resize(100, 30);
    // Two opposite corners are awaited, as the redraw may arrive in several reads.
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(99, 0) == "\u2510"; })) << s.dump();
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(0, 29) == "\u2514"; })) << s.dump();
    // Nothing of the old frame's right and bottom edges stays behind.
    for (int y = 1; y < 29; ++y) EXPECT_NE(s.cell_text(79, y), "\u2502") << "row " << y;
    // Row 23 was the bottom edge at 24 rows; now it lies inside the frame, with only the side
    // edges left on it.
    for (int x = 1; x < 99; ++x) EXPECT_NE(s.cell_text(x, 23), "\u2500") << "column " << x;
    EXPECT_EQ(s.cell_text(0, 23), "\u2502");
    EXPECT_NE(s.row(28).find("last: ready"), std::string::npos) << s.dump();

    // Too narrow for the box where it was: it moves in from the edge.
    s.resize(40, 12);
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(39, 0) == "\u2510"; })) << s.dump();
    // The box keeps its 24 columns, so its left edge moves to 40 - 24 = 16. Row 6 still fits,
    // since 6 + 5 = 11 is within 12 rows.
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(16, 6) == "\u250C"; })) << s.dump();
    EXPECT_EQ(s.cell_text(39, 6), "\u2510");
    EXPECT_EQ(s.cell_text(0, 11), "\u2514");
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
}

// One way for the probe to end: cause sets it off on a running screen, signal is what the wait
// status must then show.
struct ExitCase {
    const char* name;
    std::function<void(PtyScreen&)> cause;
    int signal;  // 0: a normal exit with status 0
};

class ExitPath : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitPath, RestoresTheTerminal) {
    PtyScreen s(80, 24);
    start(s);
    // Makes sure there is something to restore; otherwise the last check could pass on a program
    // that never changed the terminal.
    ASSERT_TRUE(s.alt_screen());
    GetParam().cause(s);
    // Also reads what the program wrote while ending, which expect_restored() depends on.
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    if (GetParam().signal == 0) {
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
        EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    }
    expect_restored(s);
}

// "s" makes the probe raise SIGSEGV and "t" calls std::terminate, which aborts; both must restore
// the terminal without passing through the normal end of main.
INSTANTIATE_TEST_SUITE_P(
    Exits, ExitPath,
    testing::Values(ExitCase{"quit", [](PtyScreen& s) { s.send("q"); }, 0},
                    ExitCase{"sigterm", [](PtyScreen& s) { ::kill(s.pid(), SIGTERM); }, SIGTERM},
                    ExitCase{"sighup", [](PtyScreen& s) { ::kill(s.pid(), SIGHUP); }, SIGHUP},
                    ExitCase{"control_c", [](PtyScreen& s) { s.send("\x03"); }, SIGINT},
                    ExitCase{"fatal_signal", [](PtyScreen& s) { s.send("s"); }, SIGSEGV},
                    ExitCase{"terminate", [](PtyScreen& s) { s.send("t"); }, SIGABRT}),
    [](const auto& info) { return std::string(info.param.name); });

struct Signal {
    const char* name;
    int number;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const Signal& s, std::ostream* os) {
    *os << s.name;
}

class EndingSignal : public testing::TestWithParam<Signal> {};

// Each ends the process as it would any program, the terminal restored first.
TEST_P(EndingSignal, RestoresTheTerminalThenEndsByIt) {
    PtyScreen s(80, 24);
    start(s);
    ASSERT_TRUE(s.alt_screen());
    ::kill(s.pid(), GetParam().number);
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
    // The process must die by the signal itself; an exit status that merely encodes the number
    // would already have failed above.
    EXPECT_EQ(WTERMSIG(*status), GetParam().number);
    expect_restored(s);
}

// Started with it ignored, the program goes on ignoring it.
TEST_P(EndingSignal, IgnoredAtStartStaysIgnored) {
    PtyScreen s(80, 24);
    // Started directly, because the start() helper has no way to pass a list of ignored signals.
    ASSERT_TRUE(s.start(probe, {}, {GetParam().number}));
    ASSERT_TRUE(s.wait_for([&] {
        return s.contains("last: ready") && s.cell_text(s.columns() - 1, s.rows() - 1) == "\u2518";
    })) << s.dump();
    ::kill(s.pid(), GetParam().number);
    // A key handled after the signal was delivered: the program is still there.
    s.send("x");
    EXPECT_TRUE(s.wait_for_text("text=x")) << s.dump();
    // Still on the alternate screen, so the signal did not set off the restoring either.
    EXPECT_TRUE(s.alt_screen());
    s.send("q");
    auto status = s.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

// By default each of these ends a process on Linux. The real-time ones are taken from both ends of
// their range and from within it.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(Signal{"SIGUSR1", SIGUSR1}, Signal{"SIGUSR2", SIGUSR2},
                                         Signal{"SIGALRM", SIGALRM}, Signal{"SIGPIPE", SIGPIPE},
                                         Signal{"SIGXCPU", SIGXCPU}, Signal{"SIGXFSZ", SIGXFSZ},
                                         Signal{"SIGVTALRM", SIGVTALRM}, Signal{"SIGPROF", SIGPROF},
                                         Signal{"SIGSYS", SIGSYS}, Signal{"SIGTRAP", SIGTRAP},
                                         Signal{"SIGPWR", SIGPWR}, Signal{"SIGIO", SIGIO},
                                         Signal{"SIGSTKFLT", SIGSTKFLT}, Signal{"SIGQUIT", SIGQUIT},
                                         Signal{"SIGRTMIN", SIGRTMIN},
                                         Signal{"SIGRTMIN_plus_5", SIGRTMIN + 5},
                                         Signal{"SIGRTMAX", SIGRTMAX}),
                         [](const auto& info) { return std::string(info.param.name); });

// Run straight on the terminal, the probe leads its own session: nobody
// could continue it once stopped.
TEST(TerminalOnPty, ControlZWithNoJobControlShellIsIgnored) {
    PtyScreen s(80, 24);
    start(s);
    s.send("\x1a");  // Ctrl+Z
    // A key after it is handled: the process did not stop.
    s.send("x");
    EXPECT_TRUE(s.wait_for_text("text=x")) << s.dump();
    // Timeout 0 asks once, without waiting; the key handled above already gave a stop the time to
    // happen.
    auto stopped = s.wait_exit(0, true);
    EXPECT_FALSE(stopped && WIFSTOPPED(*stopped)) << "stopped with nobody to continue it";
    EXPECT_TRUE(s.alt_screen());
    // Lets a stopped probe run again, so that the "q" below can still end it after a failed check.
    if (stopped && WIFSTOPPED(*stopped)) ::kill(s.pid(), SIGCONT);
    s.send("q");
    auto status = s.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Under an interactive shell with job control: Ctrl+Z gives the terminal to
// the shell, fg gives it back redrawn.
TEST(TerminalOnPty, SuspendGivesTheTerminalToTheShellAndFgRedraws) {
    PtyScreen s(80, 24);
    // A fixed prompt makes the shell's output predictable, and removing ENV keeps an interactive
    // sh from reading a start-up file.
    ASSERT_TRUE(s.start("/bin/sh", {"PS1=$ ", "ENV"}));
    ASSERT_TRUE(s.wait_for_text("$")) << s.dump();
    // Enter sends a carriage return, which the terminal's input modes turn into the end of the
    // line.
    s.send(std::string(probe) + "\r");
    ASSERT_TRUE(s.wait_for([&] {
        return s.contains("last: ready") && s.cell_text(s.columns() - 1, s.rows() - 1) == "\u2518";
    })) << s.dump();
    s.send("\x1a");
    // The shell prints this job message once it has the terminal back, so the checks after it look
    // at the state the shell was given.
    ASSERT_TRUE(s.wait_for_text("Stopped")) << s.dump();
    expect_restored(s);

    s.send("fg\r");
    // The switch to the alternate screen comes before the redraw, so the corner is awaited
    // separately.
    ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }));
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(79, 23) == "\u2518"; })) << s.dump();
    EXPECT_NE(s.row(0).find("Probe Frame"), std::string::npos);
    EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_DRAG);
    s.send("q");
    ASSERT_TRUE(s.wait_for([&] { return !s.alt_screen(); }));
    // Typed only at the shell's next prompt: keys that come while the probe
    // still holds the terminal raw are taken without their line's end.
    auto prompts = [&] {
        int n = 0;
        // Adds 1 for each row that begins with "$"; rfind from position 0 can match only at the
        // start.
        for (int y = 0; y < s.rows(); ++y) n += s.row(y).rfind("$", 0) == 0;
        return n;
    };
    // The three prompts are the one that took the probe's path, the one that took fg, and the one
    // after the probe quit.
    ASSERT_TRUE(s.wait_for([&] { return prompts() >= 3; })) << s.dump();
    // After fg, $? is the status of the resumed probe. The echoed command shows "status=$?", so it
    // cannot pass for the answer "status=0".
    s.send("echo status=$?\r");
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.dump();
    s.send("exit\r");
    EXPECT_TRUE(s.wait_exit());
}

TEST(TerminalOnPty, EndsWhenTheTerminalGoesAway) {
    PtyScreen s(80, 24);
    start(s);
    // Closing the master hangs up the slave side. Nothing can be read from here on, so only the
    // wait status is checked, not the screen.
    s.close_terminal();
    // Hang-up or end of input: either way the run ends instead of spinning.
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << "still running after its terminal closed";
    // Either ending will do: death by the hang-up signal or an exit of the program's own, whatever
    // its status.
    EXPECT_TRUE(WIFSIGNALED(*status) || WIFEXITED(*status));
}

}  // namespace
}  // namespace display::terminal
