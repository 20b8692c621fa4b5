/*
 * Runs two tables of cases against functions that decide how a window is shown. The first packs
 * window state into flags, passes it with a show command to decide_show and compares the returned
 * decision with one built by small helpers. The second checks which show command results from
 * startup information or from creation style bits. Each table row becomes its own named test, and
 * no state passes from one row to the next.
 */
#include "../../platform/window_system/src/show_decision.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_session.h"

namespace {

using namespace window_system;
using Kind = ShowDecision::Kind;
using Placement = ShowDecision::Placement;

// The window's state as flags, so each case reads as one line of facts.
enum Fact : unsigned {
    // Hidden is zero, so it adds nothing to a combination: facts(Min) already means a hidden,
    // minimised window. The other values are separate bits and can be joined with |.
    Hidden = 0,
    Visible = 1,
    Min = 2,
    Max = 4,
    Disabled = 8,
    DesktopSizes = 16,  // the desktop sizes maximised windows
};

ShowFacts facts(unsigned f) {
    ShowFacts w;
    // Each mask leaves either zero or the bit itself, which becomes false or true. For example
    // Visible | Max is 5, and 5 & Max is 4, so maximized is set.
    w.visible = f & Visible;
    w.minimized = f & Min;
    w.maximized = f & Max;
    w.disabled = f & Disabled;
    w.desktop_sizes = f & DesktopSizes;
    return w;
}

// Fields other than kind keep the defaults of ShowDecision, so a refused or ignored command is
// expected to leave them at those defaults too.
ShowDecision only(Kind kind) {
    ShowDecision d;
    d.kind = kind;
    return d;
}
// Shown as it is: min and max as given, no geometry change.
ShowDecision shown(bool activate, bool min = false, bool max = false) {
    ShowDecision d = only(Kind::Show);
    d.activate = activate;
    d.minimized = min;
    d.maximized = max;
    return d;
}
// Shown in a new state: WM_SIZE and WM_MOVE follow.
ShowDecision changed(ShowDecision d, Placement placement = Placement::Keep,
                     bool save_normal_rect = false) {
    // The decision arrives by value, so this alters a copy and can wrap shown() directly inside a
    // table row.
    d.geometry_changed = true;
    d.placement = placement;
    d.save_normal_rect = save_normal_rect;
    return d;
}

std::string describe(const ShowDecision& d) {
    // The enumerator's integer value picks the string, so both lists must follow the order of
    // their enums. An enumerator added without a string here would shift the names or read past
    // the end.
    static const char* kinds[] = {"BadCommand", "Nothing", "Hide", "Show"};
    static const char* placements[] = {"keep", "normal", "work-area"};
    std::string out = kinds[static_cast<int>(d.kind)];
    // The remaining fields matter only for Show. A difference in them under another kind is left
    // to the equality check in the test.
    if (d.kind != Kind::Show) return out;
    // A maximised, activated window with its normal rectangle saved reads "Show max rect:work-area
    // save-normal size+move activate". The first operand is a std::string because two character
    // pointers cannot be added.
    out += std::string(d.minimized ? " min" : "") + (d.maximized ? " max" : "") +
           " rect:" + placements[static_cast<int>(d.placement)] +
           (d.save_normal_rect ? " save-normal" : "") + (d.geometry_changed ? " size+move" : "") +
           (d.activate ? " activate" : "");
    return out;
}

struct ShowDecisionCase {
    const char* name;
    int command;
    ShowFacts window;
    ShowDecision expected;
};

class ShowDecisions : public ::testing::TestWithParam<ShowDecisionCase> {};

TEST_P(ShowDecisions, DoWhatTheCommandAsksOfThisState) {
    const ShowDecisionCase& c = GetParam();
    ShowDecision d = decide_show(c.command, c.window);
    // Comparing text first makes a failure readable. Both checks are non-fatal, so the equality
    // check below still runs after a mismatch here.
    EXPECT_EQ(describe(d), describe(c.expected));
    EXPECT_TRUE(d == c.expected) << "fields the description leaves out differ";
}

// The rows pin how state changes the result of one command. Maximising asks to save the normal
// rectangle from a plain window (Visible) but not from Visible | Min, where the window already has
// one stored. Restoring uses Placement::Normal only when Max was set, and DesktopSizes turns that
// into Keep. A command that finds its state already reached expects no geometry change, and
// Disabled clears activation without altering the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowDecisions,
    ::testing::Values(
        ShowDecisionCase{"BelowTheCommandsIsRefused", -1, facts(Visible), only(Kind::BadCommand)},
        ShowDecisionCase{"AboveTheCommandsIsRefused", SW_FORCEMINIMIZE + 1, facts(Visible),
                         only(Kind::BadCommand)},
        ShowDecisionCase{"HidingAHiddenWindowDoesNothing", SW_HIDE, facts(Hidden),
                         only(Kind::Nothing)},
        ShowDecisionCase{"HidingAMaximisedWindowOnlyHidesIt", SW_HIDE, facts(Visible | Max),
                         only(Kind::Hide)},
        ShowDecisionCase{"ShowActivatesAndKeepsTheState", SW_SHOW, facts(Hidden), shown(true)},
        ShowDecisionCase{"ShowOfAMaximisedWindowKeepsItMaximised", SW_SHOW, facts(Visible | Max),
                         shown(true, false, true)},
        ShowDecisionCase{"ShowNaNeverActivates", SW_SHOWNA, facts(Min), shown(false, true)},
        ShowDecisionCase{"ShowNormalOfANormalWindowChangesNothing", SW_SHOWNORMAL, facts(Visible),
                         shown(true)},
        ShowDecisionCase{"RestoreGivesAMaximisedWindowItsNormalRectBack", SW_RESTORE,
                         facts(Visible | Max), changed(shown(true), Placement::Normal)},
        ShowDecisionCase{"RestoreWhereTheDesktopSizesLeavesTheRectToIt", SW_RESTORE,
                         facts(Visible | Max | DesktopSizes), changed(shown(true))},
        ShowDecisionCase{"RestoreOfAMinimisedWindowKeepsItsRect", SW_RESTORE, facts(Visible | Min),
                         changed(shown(true))},
        ShowDecisionCase{"RestoreOfAMinimisedMaximisedWindowGoesToNormal", SW_RESTORE,
                         facts(Visible | Min | Max), changed(shown(true), Placement::Normal)},
        ShowDecisionCase{"ShowNoActivateRestoresWithoutActivating", SW_SHOWNOACTIVATE,
                         facts(Visible | Min), changed(shown(false))},
        ShowDecisionCase{"MinimiseKeepsTheRectAndDoesNotActivate", SW_MINIMIZE, facts(Visible),
                         changed(shown(false, true))},
        ShowDecisionCase{"ShowMinimizedActivates", SW_SHOWMINIMIZED, facts(Hidden),
                         changed(shown(true, true))},
        ShowDecisionCase{"ShowMinNoActiveDoesNotActivate", SW_SHOWMINNOACTIVE, facts(Hidden),
                         changed(shown(false, true))},
        ShowDecisionCase{"MinimisingAMaximisedWindowKeepsItMaximisedUnderneath", SW_FORCEMINIMIZE,
                         facts(Visible | Max), changed(shown(false, true, true))},
        ShowDecisionCase{"MinimisingAMinimisedWindowChangesNothing", SW_MINIMIZE,
                         facts(Visible | Min), shown(false, true)},
        ShowDecisionCase{"MaximiseKeepsTheNormalRectAndFillsTheWorkArea", SW_SHOWMAXIMIZED,
                         facts(Visible),
                         changed(shown(true, false, true), Placement::WorkArea, true)},
        ShowDecisionCase{"MaximiseFromMinimisedKeepsTheNormalRectItHad", SW_MAXIMIZE,
                         facts(Visible | Min),
                         changed(shown(true, false, true), Placement::WorkArea)},
        ShowDecisionCase{"MaximiseWhereTheDesktopSizesOnlyAsksIt", SW_MAXIMIZE,
                         facts(Visible | DesktopSizes),
                         changed(shown(true, false, true), Placement::Keep, true)},
        ShowDecisionCase{"MaximisingAMaximisedWindowChangesNothing", SW_MAXIMIZE,
                         facts(Visible | Max), shown(true, false, true)},
        ShowDecisionCase{"ADisabledWindowIsShownButNotActivated", SW_SHOWNORMAL, facts(Disabled),
                         shown(false)},
        ShowDecisionCase{"ADisabledWindowIsMaximisedButNotActivated", SW_SHOWMAXIMIZED,
                         facts(Visible | Disabled),
                         changed(shown(false, false, true), Placement::WorkArea, true)}),
    [](const ::testing::TestParamInfo<ShowDecisionCase>& info) {
        // GoogleTest needs these names to be unique within the suite and made of letters, digits
        // or underscores.
        return std::string(info.param.name);
    });

struct CommandCase {
    const char* name;
    // A plain function pointer lets the startup helpers and creation_show_command share one table;
    // only captureless functions of this signature fit.
    int (*resolve)(DWORD);
    DWORD given;
    int expected;
};

// The zeroed structure leaves STARTF_USESHOWWINDOW clear while wShowWindow still holds a real
// command, so a resolver that skipped the flag check would return that command and fail the row.
int from_startup_without_flag(DWORD show) {
    STARTUPINFOA si{};
    si.wShowWindow = static_cast<WORD>(show);
    return default_show_command(si);
}
int from_startup(DWORD show) {
    STARTUPINFOA si{};
    si.dwFlags = STARTF_USESHOWWINDOW;
    // wShowWindow is 16 bits wide; the commands used here, up to SW_FORCEMINIMIZE + 1, fit without
    // loss.
    si.wShowWindow = static_cast<WORD>(show);
    return default_show_command(si);
}

class ShowCommandsFrom : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ShowCommandsFrom, AreTheOnesThatApply) {
    const CommandCase& c = GetParam();
    // Comparing names instead of numbers lets a failure show which commands differ.
    EXPECT_EQ(show_command_name(c.resolve(c.given)), show_command_name(c.expected));
}

// SW_HIDE is zero, so its row proves that a zero command counts as given when the flag is set.
// SW_SHOWDEFAULT and the value just past SW_FORCEMINIMIZE both fall back to SW_SHOWNORMAL. The
// last row sets both size styles to fix their precedence.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowCommandsFrom,
    ::testing::Values(
        CommandCase{"StartupWithoutTheFlagIsIgnored", from_startup_without_flag, SW_SHOWMINNOACTIVE,
                    SW_SHOWNORMAL},
        CommandCase{"StartupCommandIsTaken", from_startup, SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
        CommandCase{"StartupHideIsTaken", from_startup, SW_HIDE, SW_HIDE},
        CommandCase{"StartupShowDefaultIsNormal", from_startup, SW_SHOWDEFAULT, SW_SHOWNORMAL},
        CommandCase{"StartupUnknownCommandIsNormal", from_startup, SW_FORCEMINIMIZE + 1,
                    SW_SHOWNORMAL},
        CommandCase{"CreationStyleVisibleIsShow", creation_show_command, WS_VISIBLE, SW_SHOW},
        CommandCase{"CreationStyleMinimizeIsShowMinimized", creation_show_command,
                    WS_VISIBLE | WS_MINIMIZE, SW_SHOWMINIMIZED},
        CommandCase{"CreationStyleMaximizeWinsOverMinimize", creation_show_command,
                    WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE, SW_SHOWMAXIMIZED}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
