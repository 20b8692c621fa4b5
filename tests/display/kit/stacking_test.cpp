// Stacking, focus and routing for the back ends without a window manager:
// one table of cases, run against the model alone, the headless screen and
// the terminal back end on a pseudo-terminal, each through what it offers
// from outside. The expectations are what a stacking window manager does
// (openbox): menus above windows, a box above its owner and raised with it,
// the keyboard back to the owner when a box goes.
#include "display/kit/stacking.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/headless/headless_backend.h"
#include "display/keys.h"
#ifdef QUORLIN_HAVE_TERMINAL
#include "display/terminal/terminal_backend.h"
#endif

namespace {

using display::Point;
using display::Rect;
using display::ShowState;
using display::SurfaceId;
using display::SurfaceRole;

// One step in building a scene. The name is a label that apply maps to a surface id; role, owner
// and rect are read only by Create, so the other kinds leave them at their defaults.
struct Op {
    enum Kind { Create, Show, ShowQuiet, Hide, Minimize, Raise, Focus, Grab, Release, Destroy };
    Kind kind;
    char name;
    SurfaceRole role = SurfaceRole::Frame;
    char owner = 0;
    Rect rect{};
};

// A press at a point, or a key (at is ignored); expect names the surface
// that hears it, 0 for none.
struct Probe {
    bool key;
    Point at;
    char expect;
};

// All ops are applied first, then the probes run in order against that one scene; a probe does not
// start from a fresh one.
struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<Probe> probes;
};

// GoogleTest finds this by argument lookup and prints a failing case by its name instead of
// dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Within a terminal of 80 x 24. F and G overlap; D is F's box inside F;
// M and N are F's menus.
constexpr Rect f_rect{0, 0, 60, 20};
// Shares x 20 to 60 and y 4 to 20 with F, and leaves a strip of F free on the left and one of its
// own on the right.
constexpr Rect g_rect{20, 4, 80, 24};
// Used for each box. It starts left of G, so 12,6 is in D but not in G and can still reach D while
// G covers the rest of it.
constexpr Rect d_rect{10, 5, 40, 15};
// M and N overlap: 40,12 is in both and shows which is on top, while 31,9 is in M alone.
constexpr Rect m_rect{30, 8, 50, 18};
constexpr Rect n_rect{34, 10, 54, 19};

Op frame(char name, Rect r) {
    return {Op::Create, name, SurfaceRole::Frame, 0, r};
}
Op box(char name, char owner) {
    return {Op::Create, name, SurfaceRole::Dialog, owner, d_rect};
}
Op menu(char name, char owner, Rect r) {
    return {Op::Create, name, SurfaceRole::PopupMenu, owner, r};
}
Op act(Op::Kind kind, char name) {
    return {kind, name};
}
Probe press(int x, int y, char expect) {
    return {false, {x, y}, expect};
}
Probe key(char expect) {
    return {true, {}, expect};
}

// Points: in F, G and D; in F and G only; in G only; in nobody.
constexpr int in_fgd_x = 25, in_fgd_y = 10;
// y is 17: below D, which ends at 15, and above the end of F at 20.
constexpr int in_fg_x = 50, in_fg_y = 3 + 14;
constexpr int in_g_x = 70, in_g_y = 22;
// Right of F, which ends at 60, and above G, which starts at 4.
constexpr int nowhere_x = 79, nowhere_y = 0;

const std::vector<Case>& cases() {
    using K = Op::Kind;
    // Worked row, raising_a_box_brings_its_owner_up_under_it: after the shows the order from the
    // bottom is F, D, G. Raising D takes F along and gives G, F, D. So 25,10, which is in all
    // three, hears D; 50,17, in F and G, hears F; and 70,22, in G alone, still hears G.
    static const std::vector<Case> table = {
        {"a_menu_stays_over_the_frame_raised_after_it",
         {frame('F', f_rect), act(K::Show, 'F'), menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'),
          act(K::Raise, 'F')},
         {press(35, 10, 'M'), key('F')}},
        {"a_box_stays_over_its_owner_raised_after_it",
         {frame('F', f_rect), act(K::Show, 'F'), box('D', 'F'), act(K::Show, 'D'),
          act(K::Raise, 'F')},
         {press(in_fgd_x, in_fgd_y, 'D'), key('D')}},
        {"another_frame_raised_over_a_boxs_owner_covers_the_box",
         {frame('F', f_rect), act(K::Show, 'F'), box('D', 'F'), act(K::Show, 'D'),
          frame('G', g_rect), act(K::Show, 'G')},
         {press(in_fgd_x, in_fgd_y, 'G'), key('G')}},
        {"raising_a_box_brings_its_owner_up_under_it",
         {frame('F', f_rect), act(K::Show, 'F'), box('D', 'F'), act(K::Show, 'D'),
          frame('G', g_rect), act(K::Show, 'G'), act(K::Raise, 'D')},
         {press(in_fgd_x, in_fgd_y, 'D'), press(in_fg_x, in_fg_y, 'F'),
          press(in_g_x, in_g_y, 'G')}},
        {"keys_follow_the_focus_not_the_stacking",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          act(K::Focus, 'F')},
         {key('F'), press(in_fg_x, in_fg_y, 'G')}},
        {"a_hidden_box_gives_the_keyboard_back_to_its_owner",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          box('D', 'F'), act(K::Show, 'D'), act(K::Hide, 'D')},
         // Activating the box brought its owner up over G.
         {key('F'), press(in_fgd_x, in_fgd_y, 'F')}},
        {"a_destroyed_box_gives_the_keyboard_back_to_its_owner",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          box('D', 'F'), act(K::Show, 'D'), act(K::Destroy, 'D')},
         {key('F')}},
        {"a_minimised_frame_takes_neither_keys_nor_presses",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          act(K::Minimize, 'G')},
         {key('F'), press(in_g_x, in_g_y, 0), press(in_fg_x, in_fg_y, 'F')}},
        {"a_frame_shown_without_activation_goes_under_the_focused_one",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::ShowQuiet, 'G')},
         {key('F'), press(in_fg_x, in_fg_y, 'F'), press(in_g_x, in_g_y, 'G')}},
        {"a_box_shown_without_activation_goes_just_over_its_owner",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          box('D', 'F'), act(K::ShowQuiet, 'D')},
         {key('G'), press(in_fgd_x, in_fgd_y, 'G'), press(12, 6, 'D')}},
        {"shown_again_without_activation_a_frame_goes_under_the_focused_one",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          act(K::Hide, 'G'), act(K::ShowQuiet, 'G')},
         {key('F'), press(in_fg_x, in_fg_y, 'F')}},
        {"nothing_under_the_pointer_hears_the_press",
         {frame('F', f_rect), act(K::Show, 'F')},
         {press(in_g_x, in_g_y, 0), press(nowhere_x, nowhere_y, 0)}},
        {"a_grab_takes_every_press_and_key",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'), act(K::Grab, 'M')},
         {press(in_g_x, in_g_y, 'M'), press(nowhere_x, nowhere_y, 'M'), key('M')}},
        {"a_released_grab_lets_input_go_where_it_falls",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'), act(K::Grab, 'M'), act(K::Release, 'M')},
         {press(in_g_x, in_g_y, 'G'), press(nowhere_x, nowhere_y, 0), key('G')}},
        {"a_destroyed_grabbing_menu_ends_the_grab",
         {frame('F', f_rect), act(K::Show, 'F'), frame('G', g_rect), act(K::Show, 'G'),
          menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'), act(K::Grab, 'M'), act(K::Destroy, 'M')},
         {press(in_g_x, in_g_y, 'G'), key('G')}},
        {"menus_stack_in_the_order_raised",
         {frame('F', f_rect), act(K::Show, 'F'), menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'),
          menu('N', 'F', n_rect), act(K::ShowQuiet, 'N'), act(K::Raise, 'F')},
         {press(40, 12, 'N'), press(31, 9, 'M')}},
        {"a_raised_menu_goes_over_the_other",
         {frame('F', f_rect), act(K::Show, 'F'), menu('M', 'F', m_rect), act(K::ShowQuiet, 'M'),
          menu('N', 'F', n_rect), act(K::ShowQuiet, 'N'), act(K::Raise, 'M')},
         {press(40, 12, 'M')}},
    };
    return table;
}

// The model with the calls a back end takes.
struct ModelTarget {
    display::kit::Stacking model;
    // Starts at 1 because 0 stands for no surface, both as an owner and as a target.
    SurfaceId next = 1;
    SurfaceId create_surface(const display::SurfaceParams& p) {
        model.add(next, p.role, p.owner, p.rect);
        return next++;
    }
    void set_show_state(SurfaceId id, ShowState s, bool activate) {
        model.set_state(id, s, activate);
    }
    // From here on the calls only carry a back end's names over to the model's, so that apply can
    // drive either one.
    void raise(SurfaceId id) { model.raise(id); }
    void set_focus(SurfaceId id) { model.focus(id); }
    bool grab_input(SurfaceId id) { return model.grab(id); }
    void release_input() { model.release(); }
    void destroy_surface(SurfaceId id) { model.remove(id); }
};

using Names = std::map<char, SurfaceId>;

// Works on anything with these calls, so ModelTarget need not derive from Backend. Returns the ids
// given out, which the tests need to turn a surface back into its letter.
template <class Target>
Names apply(Target& t, const std::vector<Op>& ops) {
    Names names;
    for (const Op& op : ops) {
        // Create has no id yet and gets 0. Looking with count first keeps an unknown name from
        // being added to the map.
        SurfaceId id = names.count(op.name) ? names[op.name] : 0;
        switch (op.kind) {
            case Op::Create: {
                display::SurfaceParams p;
                p.role = op.role;
                // The owner must have been created by an earlier op: for a name not yet in the
                // map, operator[] would add it with id 0 and the surface would have no owner.
                p.owner = op.owner ? names[op.owner] : 0;
                p.rect = op.rect;
                names[op.name] = t.create_surface(p);
                break;
            }
            case Op::Show:
                t.set_show_state(id, ShowState::Normal, true);
                break;
            case Op::ShowQuiet:
                t.set_show_state(id, ShowState::Normal, false);
                break;
            case Op::Hide:
                t.set_show_state(id, ShowState::Hidden, false);
                break;
            case Op::Minimize:
                t.set_show_state(id, ShowState::Minimized, false);
                break;
            case Op::Raise:
                t.raise(id);
                break;
            case Op::Focus:
                t.set_focus(id);
                break;
            case Op::Grab:
                // The result is dropped, so a refused grab shows up only in the probes that
                // follow.
                t.grab_input(id);
                break;
            case Op::Release:
                t.release_input();
                break;
            case Op::Destroy:
                // The name stays in the map, so input still sent to the destroyed surface is
                // reported under its letter and fails the probe clearly.
                t.destroy_surface(id);
                break;
        }
    }
    return names;
}

// Goes from id back to letter. An id that apply did not hand out becomes '?', which keeps a wrong
// surface apart from nobody at all.
char name_of(const Names& names, SurfaceId id) {
    if (!id) return 0;
    for (const auto& [name, sid] : names)
        if (sid == id) return name;
    return '?';
}

// Spells out the 0 character, which would be unreadable in a failure message or in the child's
// report.
std::string shown_name(char c) {
    return c ? std::string(1, c) : std::string("nobody");
}

std::string probe_text(const Probe& p) {
    return p.key ? std::string("key")
                 : "press at " + std::to_string(p.at.x) + "," + std::to_string(p.at.y);
}

class StackingCases : public testing::TestWithParam<Case> {};

// Asks the model for its targets directly, with no events in between, so a row that fails here
// points at the model rather than at a back end's handling of input.
TEST_P(StackingCases, Model) {
    ModelTarget t;
    Names names = apply(t, GetParam().ops);
    for (const Probe& p : GetParam().probes) {
        SurfaceId got = p.key ? t.model.key_target() : t.model.pointer_target(p.at);
        EXPECT_EQ(shown_name(name_of(names, got)), shown_name(p.expect)) << probe_text(p);
    }
}

TEST_P(StackingCases, Headless) {
    display::headless::HeadlessBackend screen;
    // The cast makes apply work through the Backend interface, not through calls that only the
    // headless class has.
    Names names = apply(static_cast<display::Backend&>(screen), GetParam().ops);
    for (const Probe& p : GetParam().probes) {
        if (p.key)
            screen.key_press('X', "x");
        else
            screen.press(p.at);
        // Reads the queue until it is empty. Events left over from the ops are passed over, the
        // last press or key counts, and nothing remains to be mistaken for the next probe's
        // answer.
        display::Event e;
        std::optional<SurfaceId> got;
        while (screen.next_event(e))
            if (e.kind == display::EventKind::ButtonPress || e.kind == display::EventKind::KeyPress)
                got = e.surface;
        EXPECT_EQ(shown_name(got ? name_of(names, *got) : 0), shown_name(p.expect))
            << probe_text(p);
    }
}

#ifdef QUORLIN_HAVE_TERMINAL
// The monotonic clock does not jump when the system time is set, so deadlines built on it hold. 2
// s and 345678901 ns give 2345.
long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The child on the pseudo-terminal: the case's calls on the terminal back
// end, then one line on the pipe for each press or key it hears ("p F").
[[noreturn]] void run_terminal_child(const Case& c, int report) {
    // Set before the back end opens, so the result does not depend on the terminal the tests are
    // started from.
    setenv("TERM", "xterm", 1);
    std::string error;
    auto backend = display::terminal::open_terminal_backend(error);
    // Writes straight to the pipe with no buffer of its own, so nothing is lost when the child
    // leaves by _exit.
    auto say = [&](const std::string& line) {
        [[maybe_unused]] auto n = ::write(report, line.data(), line.size());
    };
    if (!backend) {
        // The parent compares its first line with "ready", so this text appears in its failure
        // message.
        say("error " + error + "\n");
        _exit(2);
    }
    Names names = apply(*backend, c.ops);
    backend->flush();
    // Sent only after the ops are applied, so the parent's input cannot arrive while the scene is
    // half built.
    say("ready\n");
    for (;;) {
        display::Event e;
        // Takes all events that are queued before waiting again; only presses and keys are
        // reported, the rest are dropped.
        while (backend->next_event(e)) {
            if (e.kind == display::EventKind::DisplayLost) _exit(3);
            if (e.kind == display::EventKind::ButtonPress)
                say(std::string("p ") + shown_name(name_of(names, e.surface)) + "\n");
            if (e.kind == display::EventKind::KeyPress)
                say(std::string("k ") + shown_name(name_of(names, e.surface)) + "\n");
        }
        display::wait_for_events(*backend, -1);
    }
}

// Owns the child process and the parent's two descriptors. In each of them -1 means not set yet,
// so a test that stops early at an ASSERT still cleans up just what it had opened.
struct TerminalChild {
    pid_t pid = -1;
    int master = -1;
    int report = -1;
    // Bytes read past the line last returned. If one read brings "ready\np F\n", the first call
    // returns "ready" and the next finds "p F" here.
    std::string pending;

    ~TerminalChild() {
        // The child loops until it is killed. The check matters because kill with 0 or -1 would
        // signal a whole group of processes, and the waitpid after it keeps a zombie from being
        // left behind.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status;
            ::waitpid(pid, &status, 0);
        }
        if (master >= 0) ::close(master);
        if (report >= 0) ::close(report);
    }

    // The next line the child reports within timeout_ms, draining what it
    // draws meanwhile so that it never blocks on the terminal.
    std::optional<std::string> line(int timeout_ms) {
        // A fixed deadline: drawing on the terminal wakes the poll again and again, and must not
        // stretch the wait.
        const long end = now_ms() + timeout_ms;
        for (;;) {
            // Looked at before the time left, so a line that has already arrived is returned even
            // when the deadline has passed.
            if (auto nl = pending.find('\n'); nl != std::string::npos) {
                std::string out = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return out;
            }
            const long left = end - now_ms();
            if (left <= 0) return std::nullopt;
            pollfd fds[2] = {{report, POLLIN, 0}, {master, POLLIN, 0}};
            // Covers both a timeout and an interrupted poll; going round again works out the time
            // left and ends the wait if there is none.
            if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            if (fds[1].revents & POLLIN) {
                // What the child draws is thrown away; it is read only to make room.
                [[maybe_unused]] auto n = ::read(master, buffer, sizeof buffer);
            }
            // POLLHUP counts too: once the child is gone the read returns what is left and then 0,
            // which ends the wait early instead of at the deadline.
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(report, buffer, sizeof buffer);
                if (n <= 0) return std::nullopt;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
};

TEST_P(StackingCases, Terminal) {
    int pipe_fds[2];
    // Reports get a pipe of their own, so they do not mix with what the back end draws on the
    // pseudo-terminal.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    winsize ws{};
    // The size the rectangles and points of the table are laid out for.
    ws.ws_col = 80;
    ws.ws_row = 24;
    TerminalChild child;
    child.pid = forkpty(&child.master, nullptr, nullptr, &ws);
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::close(pipe_fds[0]);
        // Does not return, so the child never goes on into the parent's half of the test.
        run_terminal_child(GetParam(), pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // The parent's copy of the write end is closed by now. Were it open, the child's death would
    // not show as end of file here.
    child.report = pipe_fds[0];
    auto ready = child.line(5000);
    ASSERT_TRUE(ready) << "the terminal back end did not come up";
    ASSERT_EQ(*ready, "ready");
    for (const Probe& p : GetParam().probes) {
        // A press is an SGR mouse report: button 0, then column and row counted from 1, then M for
        // down. The point 25,10 is sent as ESC [<0;26;11M.
        std::string bytes = p.key ? std::string("x")
                                  : "\x1b[<0;" + std::to_string(p.at.x + 1) + ";" +
                                        std::to_string(p.at.y + 1) + "M";
        ASSERT_EQ(::write(child.master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        // Nobody hears it: the child stays silent, so wait a while for that.
        auto heard = child.line(p.expect ? 5000 : 300);
        // For nobody the child must report no line at all; a press delivered with no surface would
        // come back as "p nobody" and fail.
        const std::string want =
            p.expect ? std::string(p.key ? "k " : "p ") + shown_name(p.expect) : "(nothing)";
        EXPECT_EQ(heard.value_or("(nothing)"), want) << probe_text(p);
    }
}

#endif

// Case names become test names, so each must be unique and made of letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Table, StackingCases, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
