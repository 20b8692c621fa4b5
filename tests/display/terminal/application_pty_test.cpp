// The real application on a pseudo-terminal, read back cell by cell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "pty_screen.h"

namespace display::terminal {
namespace {

using testing_support::PtyScreen;

const std::vector<std::string> env = {"QUORLIN_BACKEND=terminal"};

// What xterm-256color sends, the keypad in application mode.
constexpr const char* f10 = "\x1b[21~";
constexpr const char* down = "\x1bOB";
constexpr const char* enter = "\r";

// The 80 by 24 frame: border row 0, caption row 1, menu bar row 2 with File
// at column 2; an open File drop-down has its border at row 3 and column 1.
constexpr int menu_bar_row = 2;
constexpr int file_column = 2;

void start(PtyScreen& s) {
    ASSERT_TRUE(s.start(QUORLIN_EXAMPLE_BINARY, env));
    // The whole frame, not just the first chunk of it.
    ASSERT_TRUE(s.wait_for([&] {
        return s.contains("Quorlin Example") && s.contains("Help") &&
               s.cell_text(s.columns() - 1, s.rows() - 1) == "\u2518";
    })) << s.dump();
}

bool cursor_at(const PtyScreen& s, int x, int y) {
    VTermPos p = s.cursor();
    return s.cursor_visible() && p.col == x && p.row == y;
}

// F10, then Down: File open with New highlighted and the cursor on it. The
// cursor moves there once the whole update is drawn, so the screen is complete.
void open_file(PtyScreen& s, int new_row = 4) {
    s.send(f10);
    ASSERT_TRUE(s.wait_for([&] { return cursor_at(s, file_column, menu_bar_row); })) << s.dump();
    s.send(down);
    ASSERT_TRUE(s.wait_for([&] { return s.contains("Exit") && cursor_at(s, 3, new_row); }))
        << s.dump();
}

void expect_restored(const PtyScreen& s) {
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.modes().c_lflag & ICANON);
    EXPECT_TRUE(s.modes().c_lflag & ECHO);
}

// Visible difference only: a blank's foreground shows nothing.
std::string first_difference(const PtyScreen& a, const PtyScreen& b) {
    for (int y = 0; y < a.rows(); ++y)
        for (int x = 0; x < a.columns(); ++x) {
            bool same =
                a.cell_text(x, y) == b.cell_text(x, y) &&
                a.background_rgb(x, y) == b.background_rgb(x, y) &&
                (a.cell_text(x, y) == " " || a.foreground_rgb(x, y) == b.foreground_rgb(x, y));
            if (!same)
                return "cell " + std::to_string(x) + "," + std::to_string(y) + ": '" +
                       a.cell_text(x, y) + "' against '" + b.cell_text(x, y) + "'";
        }
    return {};
}

TEST(ApplicationOnPty, FrameFillsTheTerminalWithCaptionCloseBoxAndMenuBar) {
    PtyScreen s(80, 24);
    start(s);
    EXPECT_EQ(s.cell_text(0, 0), "\u250C");
    EXPECT_EQ(s.cell_text(79, 23), "\u2518");
    EXPECT_EQ(s.text_at(2, 1, 15), "Quorlin Example") << s.dump();
    EXPECT_EQ(s.cell_text(77, 1), "X");
    EXPECT_EQ(s.text_at(file_column, menu_bar_row, 10), "File  Help");

    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(99, 29) == "\u2518"; })) << s.dump();
    for (int y = 1; y < 29; ++y) EXPECT_NE(s.cell_text(79, y), "\u2502") << "row " << y;
    EXPECT_EQ(s.text_at(2, 1, 15), "Quorlin Example");
    EXPECT_EQ(s.cell_text(97, 1), "X");
}

TEST(ApplicationOnPty, FileDropDownShowsNewOverExitBothEnabled) {
    PtyScreen s(80, 24);
    start(s);
    const unsigned enabled_text = s.foreground_rgb(file_column, menu_bar_row);
    const unsigned face = s.background_rgb(file_column + 6, menu_bar_row);  // under Help
    open_file(s);

    EXPECT_EQ(s.text_at(1, 3, 8), "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2510") << s.dump();
    EXPECT_EQ(s.text_at(1, 4, 8), "\u2502 New  \u2502");
    EXPECT_EQ(s.text_at(1, 5, 8), "\u2502 Exit \u2502");
    EXPECT_EQ(s.text_at(1, 6, 8), "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2518");

    // New highlighted, Exit in the menu's ordinary text: neither greyed.
    const unsigned highlight = s.background_rgb(3, 4);
    EXPECT_NE(highlight, face);
    EXPECT_NE(s.foreground_rgb(3, 4), highlight);
    EXPECT_EQ(s.background_rgb(3, 5), face);
    EXPECT_EQ(s.foreground_rgb(3, 5), enabled_text);

    s.send(down);
    ASSERT_TRUE(s.wait_for([&] { return cursor_at(s, 3, 5); })) << s.dump();
    EXPECT_EQ(s.background_rgb(3, 5), highlight);
    EXPECT_EQ(s.background_rgb(3, 4), face);
    EXPECT_EQ(s.foreground_rgb(3, 4), enabled_text);
}

TEST(ApplicationOnPty, NewShowsTheBoxWithItsTextCaptionAndButtonOverTheFrame) {
    PtyScreen s(80, 24);
    start(s);
    open_file(s);
    s.send(enter);
    ASSERT_TRUE(s.wait_for_text("New button clicked")) << s.dump();
    ASSERT_TRUE(s.wait_for([&] { return !s.contains("Exit"); })) << s.dump();

    int text_row = -1;
    for (int y = 0; y < s.rows(); ++y)
        if (s.row(y).find("New button clicked") != std::string::npos) text_row = y;
    ASSERT_GE(text_row, 3);
    // Border, caption, a padding row, the text: the box's left edge from its caption row.
    const int caption_row = text_row - 2;
    int left = -1;
    for (int x = 0; x < s.columns() && left < 0; ++x)
        if (s.text_at(x, caption_row, 12) == "\u2502 menu demo ") left = x;
    ASSERT_GE(left, 1) << s.dump();
    EXPECT_EQ(s.text_at(left + 2, text_row, 18), "New button clicked");
    EXPECT_EQ(s.cell_text(left, caption_row - 1), "\u250C");
    int right = left + 1;
    while (right < s.columns() && s.cell_text(right, caption_row - 1) == "\u2500") ++right;
    EXPECT_EQ(s.cell_text(right, caption_row - 1), "\u2510");
    EXPECT_EQ(s.cell_text(right - 2, caption_row), "X");  // its close box
    // Centred over the frame, which fills the screen.
    EXPECT_LE(std::abs(left + right + 1 - s.columns()), 1) << left << " " << right;

    const int button_row = text_row + 2;
    const int button_left = left + (right - left + 1 - 10) / 2;
    // On the label; it goes there last, once the box is drawn whole.
    EXPECT_TRUE(s.wait_for([&] { return cursor_at(s, button_left + 4, button_row); }))
        << "cursor " << s.cursor().col << "," << s.cursor().row << "\n"
        << s.dump();
    EXPECT_EQ(s.text_at(button_left, button_row, 10), "[   OK   ]") << s.dump();
    // A shadow below and right sets it apart from the frame.
    const unsigned frame_bg = s.background_rgb(left - 1, text_row);
    EXPECT_NE(s.background_rgb(right + 1, text_row), frame_bg);
    EXPECT_NE(s.background_rgb(left + 1, button_row + 3), frame_bg);

    s.send(enter);
    // Nothing highlighted any more: the cursor is hidden at the end of the update.
    ASSERT_TRUE(s.wait_for([&] {
        return !s.contains("New button clicked") && !s.cursor_visible();
    })) << s.dump();
    EXPECT_FALSE(s.contains("menu demo"));
    EXPECT_EQ(s.background_rgb(right + 1, text_row), frame_bg);
}

struct Press {
    const char* name;
    int x, y;       // the clicked cell, 0-based, on an 80 by 24 screen
    int left, top;  // where the popup's top-left corner must be
};

void PrintTo(const Press& p, std::ostream* os) {
    *os << p.name;
}

class ContextMenu : public testing::TestWithParam<Press> {};

TEST_P(ContextMenu, OpensWithItsCornerAtTheClickedCell) {
    const Press& p = GetParam();
    PtyScreen s(80, 24);
    start(s);
    std::string at = std::to_string(p.x + 1) + ";" + std::to_string(p.y + 1);
    s.send("\x1b[<2;" + at + "M");
    s.send("\x1b[<2;" + at + "m");
    // Its last cell drawn means the rest is there.
    ASSERT_TRUE(s.wait_for([&] { return s.cell_text(p.left + 7, p.top + 3) == "\u2518"; }))
        << s.dump();
    EXPECT_EQ(s.cell_text(p.left, p.top), "\u250C") << s.dump();
    EXPECT_EQ(s.text_at(p.left, p.top + 1, 8), "\u2502 New  \u2502");
    EXPECT_EQ(s.text_at(p.left, p.top + 2, 8), "\u2502 Exit \u2502");
}

INSTANTIATE_TEST_SUITE_P(
    Presses, ContextMenu,
    testing::Values(Press{"mid_client", 30, 10, 30, 10}, Press{"first_client_cell", 1, 3, 1, 3},
                    // No room right or below: it opens left and up of the press.
                    Press{"near_bottom_right", 76, 21, 68, 17}),
    [](const auto& info) { return std::string(info.param.name); });

struct Resize {
    const char* name;
    int columns, rows;
    int new_row;  // where New sits at that size
};

void PrintTo(const Resize& r, std::ostream* os) {
    *os << r.name;
}

class ResizeWithMenuOpen : public testing::TestWithParam<Resize> {};

// After the resize the screen must be what a run started at that size shows
// with the same menu open: nothing left over, the menu inside the screen.
TEST_P(ResizeWithMenuOpen, LooksAsIfStartedAtTheNewSize) {
    const Resize& r = GetParam();
    PtyScreen resized(80, 24);
    start(resized);
    open_file(resized);
    resized.resize(r.columns, r.rows);

    PtyScreen fresh(r.columns, r.rows);
    start(fresh);
    open_file(fresh, r.new_row);

    bool same = resized.wait_for([&] {
        return first_difference(resized, fresh).empty() &&
               resized.cursor().col == fresh.cursor().col &&
               resized.cursor().row == fresh.cursor().row;
    });
    EXPECT_TRUE(same) << first_difference(resized, fresh) << "\nresized:\n"
                      << resized.dump() << "fresh:\n"
                      << fresh.dump();
    EXPECT_TRUE(resized.contains("\u2502 New  \u2502"));
    EXPECT_TRUE(resized.contains("\u2502 Exit \u2502"));

    // And the menu still answers.
    resized.send(down);
    resized.send(enter);
    auto status = resized.wait_exit();
    ASSERT_TRUE(status) << resized.dump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeWithMenuOpen,
                         testing::Values(Resize{"larger", 100, 30, 4},
                                         Resize{"narrower", 30, 12, 4},
                                         // Too short for the menu below the bar: it moves up.
                                         Resize{"six_rows", 80, 6, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest the process has been, from the kernel's own count.
long peak_rss_kb(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// A paste far larger than any queue: the application reads only as fast as
// it dispatches, so the terminal holds the rest and memory stays bounded.
TEST(ApplicationOnPty, AFourMegabytePasteCostsBoundedMemoryAndIsTakenInOrder) {
    PtyScreen s(80, 24);
    start(s);
    long before = peak_rss_kb(s.pid());
    ASSERT_GT(before, 0);
    const std::string chunk(64 * 1024, 'a');
    for (int i = 0; i < 64; ++i) {
        s.send(chunk);
        s.wait_for([] { return false; }, 0);  // keep the output side drained
    }
    // F10 comes after every pasted key; its highlight shows they are all taken.
    s.send(f10);
    ASSERT_TRUE(s.wait_for([&] { return cursor_at(s, file_column, menu_bar_row); }, 30000))
        << s.dump();
    long peak = peak_rss_kb(s.pid());
    EXPECT_LT(peak - before, 16 * 1024) << "peak " << peak << " kB, " << before << " kB at rest";
    std::printf("4 MB paste: peak %ld kB, %ld kB at rest\n", peak, before);
    s.send(down);  // File opens on New
    ASSERT_TRUE(s.wait_for([&] { return s.contains("Exit"); }, 10000)) << s.dump();
    s.send(down);
    s.send(enter);  // Exit
    auto status = s.wait_exit(10000);
    ASSERT_TRUE(status) << s.dump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

struct ExitPath {
    const char* name;
    std::function<void(PtyScreen&)> act;
    int signal;  // the signal the run ends by, 0 for exit status 0
};

void PrintTo(const ExitPath& e, std::ostream* os) {
    *os << e.name;
}

class Exits : public testing::TestWithParam<ExitPath> {};

TEST_P(Exits, EndAsExpectedWithTheTerminalRestored) {
    PtyScreen s(80, 24);
    start(s);
    ASSERT_TRUE(s.alt_screen());
    ASSERT_NE(s.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    GetParam().act(s);
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    if (GetParam().signal) {
        ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
        EXPECT_EQ(WTERMSIG(*status), GetParam().signal);
    } else {
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
    expect_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Exits,
    testing::Values(ExitPath{"exit_from_the_menu",
                             [](PtyScreen& s) {
                                 open_file(s);
                                 s.send(down);
                                 s.send(enter);
                             },
                             0},
                    ExitPath{"alt_f4", [](PtyScreen& s) { s.send("\x1b[1;3S"); }, 0},
                    ExitPath{"sigterm", [](PtyScreen& s) { ::kill(s.pid(), SIGTERM); }, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

struct Unusable {
    const char* name;
    std::vector<std::string> env;  // an entry without '=' removes the variable
    const char* line;
};

void PrintTo(const Unusable& u, std::ostream* os) {
    *os << u.name;
}

class NowhereToRun : public testing::TestWithParam<Unusable> {};

TEST_P(NowhereToRun, OneLineGivesBothReasons) {
    PtyScreen s(120, 10);
    std::vector<std::string> env = {"QUORLIN_BACKEND", "DISPLAY"};
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    ASSERT_TRUE(s.start(QUORLIN_EXAMPLE_BINARY, env));
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;
    EXPECT_EQ(s.row(0).substr(0, s.row(0).find_last_not_of(' ') + 1),
              std::string("quorlin-example: nowhere to show a window: DISPLAY is not set, and ") +
                  GetParam().line)
        << s.dump();
    EXPECT_EQ(s.row(1).find_first_not_of(' '), std::string::npos) << s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, NowhereToRun,
    testing::Values(
        Unusable{"dumb", {"TERM=dumb"}, "TERM 'dumb' cannot position the cursor"},
        Unusable{"unknown", {"TERM=unknown-xyz"}, "no terminfo description for 'unknown-xyz'"},
        Unusable{"unset", {"TERM"}, "TERM is not set"},
        Unusable{"empty", {"TERM="}, "TERM is not set"}),
    [](const auto& info) { return std::string(info.param.name); });

// A display number no local server listens on.
std::string unused_display() {
    for (int n = 597;; --n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (::access(socket.c_str(), F_OK) != 0) return ":" + std::to_string(n);
    }
}

class UnreachableDisplay : public testing::TestWithParam<ExitPath> {};

// The terminal is used instead, and the line naming the display is there on
// the terminal's own screen once the run is over, however it ended.
TEST_P(UnreachableDisplay, IsNamedAfterTheRunInTheTerminal) {
    const std::string display = unused_display();
    PtyScreen s(80, 24);
    ASSERT_TRUE(s.start(QUORLIN_EXAMPLE_BINARY, {"QUORLIN_BACKEND", "DISPLAY=" + display}));
    ASSERT_TRUE(s.wait_for([&] {
        return s.contains("Quorlin Example") && s.cell_text(79, 23) == "\u2518";
    })) << s.dump();
    EXPECT_FALSE(s.contains(display)) << "shown where the application draws";
    GetParam().act(s);
    auto status = s.wait_exit();
    ASSERT_TRUE(status) << s.dump();
    if (GetParam().signal)
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().signal);
    else
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    expect_restored(s);
    EXPECT_TRUE(s.contains("quorlin-example: cannot open display '" + display +
                           "'; using the terminal instead"))
        << s.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreachableDisplay,
    testing::Values(ExitPath{"exit_from_the_menu",
                             [](PtyScreen& s) {
                                 open_file(s);
                                 s.send(down);
                                 s.send(enter);
                             },
                             0},
                    ExitPath{"sigterm", [](PtyScreen& s) { ::kill(s.pid(), SIGTERM); }, SIGTERM},
                    ExitPath{"sighup", [](PtyScreen& s) { ::kill(s.pid(), SIGHUP); }, SIGHUP},
                    ExitPath{"sigusr1", [](PtyScreen& s) { ::kill(s.pid(), SIGUSR1); }, SIGUSR1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace display::terminal
