#pragma once

#include "window_system/win_constants.h"
#include "window_system/win_types.h"

// What ShowWindow does with a command, decided from the window's state alone:
// no window, message or back end is touched, so each command is tested against
// each state case by case.
namespace window_system {

struct ShowFacts {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool disabled = false;
    bool desktop_sizes = false;  // the desktop gives a maximised window its size
};

struct ShowDecision {
    enum class Kind {
        BadCommand,  // fails with ERROR_INVALID_PARAMETER
        Nothing,     // hiding a hidden window
        Hide,        // WM_SHOWWINDOW(FALSE), then hidden; activation passes on
        Show,        // WM_SHOWWINDOW(TRUE) first if it was hidden, in the state below
    };
    enum class Placement {
        Keep,
        Normal,    // back to the rect kept before it was maximised
        WorkArea,  // the work area of the monitor it is on
    };
    Kind kind = Kind::Nothing;
    bool minimized = false;
    bool maximized = false;
    bool save_normal_rect = false;  // the rect now is the one to restore to
    Placement placement = Placement::Keep;
    bool geometry_changed = false;  // WM_SIZE and WM_MOVE follow
    bool activate = false;
    friend bool operator==(const ShowDecision&, const ShowDecision&) = default;
};

// `command` is an SW_* with SW_SHOWDEFAULT already replaced.
ShowDecision decide_show(int command, const ShowFacts& window);

// What SW_SHOWDEFAULT stands for: the start-up information's command when it
// gives one we know, else SW_SHOWNORMAL.
int default_show_command(const STARTUPINFOA& startup);

// How a window made with WS_VISIBLE is first shown.
int creation_show_command(DWORD style);

}  // namespace window_system
