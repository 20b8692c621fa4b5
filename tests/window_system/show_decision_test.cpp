#include "../../platform/window_system/src/show_decision.h"

#include <gtest/gtest.h>

#include <string>

#include "headless_session.h"

namespace {

using namespace window_system;
using Kind = ShowDecision::Kind;
using Placement = ShowDecision::Placement;

ShowFacts hidden() {
    return {};
}
ShowFacts visible() {
    ShowFacts f;
    f.visible = true;
    return f;
}
ShowFacts minimized(ShowFacts f) {
    f.minimized = true;
    return f;
}
ShowFacts maximized(ShowFacts f) {
    f.maximized = true;
    return f;
}
ShowFacts disabled(ShowFacts f) {
    f.disabled = true;
    return f;
}
ShowFacts desktop_sizes(ShowFacts f) {
    f.desktop_sizes = true;
    return f;
}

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
    d.geometry_changed = true;
    d.placement = placement;
    d.save_normal_rect = save_normal_rect;
    return d;
}

std::string describe(const ShowDecision& d) {
    static const char* kinds[] = {"BadCommand", "Nothing", "Hide", "Show"};
    static const char* placements[] = {"keep", "normal", "work-area"};
    std::string out = kinds[static_cast<int>(d.kind)];
    if (d.kind != Kind::Show) return out;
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
    EXPECT_EQ(describe(d), describe(c.expected));
    EXPECT_TRUE(d == c.expected) << "fields the description leaves out differ";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowDecisions,
    ::testing::Values(
        ShowDecisionCase{"BelowTheCommandsIsRefused", -1, visible(), only(Kind::BadCommand)},
        ShowDecisionCase{"AboveTheCommandsIsRefused", SW_FORCEMINIMIZE + 1, visible(),
                         only(Kind::BadCommand)},
        ShowDecisionCase{"HidingAHiddenWindowDoesNothing", SW_HIDE, hidden(), only(Kind::Nothing)},
        ShowDecisionCase{"HidingAMaximisedWindowOnlyHidesIt", SW_HIDE, maximized(visible()),
                         only(Kind::Hide)},
        ShowDecisionCase{"ShowActivatesAndKeepsTheState", SW_SHOW, hidden(), shown(true)},
        ShowDecisionCase{"ShowOfAMaximisedWindowKeepsItMaximised", SW_SHOW, maximized(visible()),
                         shown(true, false, true)},
        ShowDecisionCase{"ShowNaNeverActivates", SW_SHOWNA, minimized(hidden()),
                         shown(false, true)},
        ShowDecisionCase{"ShowNormalOfANormalWindowChangesNothing", SW_SHOWNORMAL, visible(),
                         shown(true)},
        ShowDecisionCase{"RestoreGivesAMaximisedWindowItsNormalRectBack", SW_RESTORE,
                         maximized(visible()), changed(shown(true), Placement::Normal)},
        ShowDecisionCase{"RestoreWhereTheDesktopSizesLeavesTheRectToIt", SW_RESTORE,
                         desktop_sizes(maximized(visible())), changed(shown(true))},
        ShowDecisionCase{"RestoreOfAMinimisedWindowKeepsItsRect", SW_RESTORE, minimized(visible()),
                         changed(shown(true))},
        ShowDecisionCase{"RestoreOfAMinimisedMaximisedWindowGoesToNormal", SW_RESTORE,
                         minimized(maximized(visible())), changed(shown(true), Placement::Normal)},
        ShowDecisionCase{"ShowNoActivateRestoresWithoutActivating", SW_SHOWNOACTIVATE,
                         minimized(visible()), changed(shown(false))},
        ShowDecisionCase{"MinimiseKeepsTheRectAndDoesNotActivate", SW_MINIMIZE, visible(),
                         changed(shown(false, true))},
        ShowDecisionCase{"ShowMinimizedActivates", SW_SHOWMINIMIZED, hidden(),
                         changed(shown(true, true))},
        ShowDecisionCase{"ShowMinNoActiveDoesNotActivate", SW_SHOWMINNOACTIVE, hidden(),
                         changed(shown(false, true))},
        ShowDecisionCase{"MinimisingAMaximisedWindowKeepsItMaximisedUnderneath", SW_FORCEMINIMIZE,
                         maximized(visible()), changed(shown(false, true, true))},
        ShowDecisionCase{"MinimisingAMinimisedWindowChangesNothing", SW_MINIMIZE,
                         minimized(visible()), shown(false, true)},
        ShowDecisionCase{"MaximiseKeepsTheNormalRectAndFillsTheWorkArea", SW_SHOWMAXIMIZED,
                         visible(), changed(shown(true, false, true), Placement::WorkArea, true)},
        ShowDecisionCase{"MaximiseFromMinimisedKeepsTheNormalRectItHad", SW_MAXIMIZE,
                         minimized(visible()),
                         changed(shown(true, false, true), Placement::WorkArea)},
        ShowDecisionCase{"MaximiseWhereTheDesktopSizesOnlyAsksIt", SW_MAXIMIZE,
                         desktop_sizes(visible()),
                         changed(shown(true, false, true), Placement::Keep, true)},
        ShowDecisionCase{"MaximisingAMaximisedWindowChangesNothing", SW_MAXIMIZE,
                         maximized(visible()), shown(true, false, true)},
        ShowDecisionCase{"ADisabledWindowIsShownButNotActivated", SW_SHOWNORMAL, disabled(hidden()),
                         shown(false)},
        ShowDecisionCase{"ADisabledWindowIsMaximisedButNotActivated", SW_SHOWMAXIMIZED,
                         disabled(visible()),
                         changed(shown(false, false, true), Placement::WorkArea, true)}),
    [](const ::testing::TestParamInfo<ShowDecisionCase>& info) {
        return std::string(info.param.name);
    });

struct CommandCase {
    const char* name;
    int (*resolve)(DWORD);
    DWORD given;
    int expected;
};

int from_startup_without_flag(DWORD show) {
    STARTUPINFOA si{};
    si.wShowWindow = static_cast<WORD>(show);
    return default_show_command(si);
}
int from_startup(DWORD show) {
    STARTUPINFOA si{};
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    return default_show_command(si);
}

class ShowCommandsFrom : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ShowCommandsFrom, AreTheOnesThatApply) {
    const CommandCase& c = GetParam();
    EXPECT_EQ(show_command_name(c.resolve(c.given)), show_command_name(c.expected));
}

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
