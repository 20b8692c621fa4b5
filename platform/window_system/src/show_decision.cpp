/*
 * Turns a show command and a window's current state into a description of what should change,
 * without changing anything itself. asked_by reduces the command to a target state and a wish to
 * activate, and decide_show compares that with the state the window is in, so that a target
 * already reached changes no geometry.
 */
#include "show_decision.h"

namespace window_system {

namespace {

enum class Target { Keep, Normal, Minimized, Maximized };

struct Asked {
    Target target = Target::Keep;
    bool activate = true;
};

// Keep leaves a minimised or maximised window as it is and only makes it visible.
Asked asked_by(int command) {
    switch (command) {
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            return {Target::Normal, true};
        case SW_SHOWNOACTIVATE:
            return {Target::Normal, false};
        case SW_SHOWMINIMIZED:
            return {Target::Minimized, true};
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            return {Target::Minimized, false};
        case SW_SHOWMAXIMIZED:
            return {Target::Maximized, true};
        case SW_SHOWNA:
            return {Target::Keep, false};
        default:  // SW_SHOW
            return {Target::Keep, true};
    }
}

}  // namespace

ShowDecision decide_show(int command, const ShowFacts& window) {
    ShowDecision d;
    if (command < SW_HIDE || command > SW_FORCEMINIMIZE) {
        d.kind = ShowDecision::Kind::BadCommand;
        return d;
    }
    if (command == SW_HIDE) {
        d.kind = window.visible ? ShowDecision::Kind::Hide : ShowDecision::Kind::Nothing;
        return d;
    }
    d.kind = ShowDecision::Kind::Show;
    d.minimized = window.minimized;
    d.maximized = window.maximized;
    const Asked asked = asked_by(command);
    // A disabled window is never activated, whatever the command asks.
    d.activate = asked.activate && !window.disabled;
    using P = ShowDecision::Placement;
    // For example, SW_RESTORE on a maximised window that we size ourselves clears both flags and
    // asks for the kept rect; on a normal window it changes no geometry.
    if (asked.target == Target::Normal && (window.minimized || window.maximized)) {
        if (window.maximized && !window.desktop_sizes) d.placement = P::Normal;
        d.minimized = d.maximized = false;
        d.geometry_changed = true;
    } else if (asked.target == Target::Minimized && !window.minimized) {
        d.minimized = true;
        d.geometry_changed = true;
    } else if (asked.target == Target::Maximized && !window.maximized) {
        // From the minimised state no rect is saved, so one kept earlier stands.
        d.save_normal_rect = !window.minimized;
        d.minimized = false;
        d.maximized = true;
        // Where the desktop sizes maximised windows, the size comes with its answer.
        if (!window.desktop_sizes) d.placement = P::WorkArea;
        d.geometry_changed = true;
    }
    return d;
}

int default_show_command(const STARTUPINFOA& startup) {
    // SW_SHOWDEFAULT is refused because it would only refer back to this function. With the flag
    // set, 3 is returned as it is, while 10 and 12 both give SW_SHOWNORMAL.
    return (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow != SW_SHOWDEFAULT &&
                   startup.wShowWindow <= SW_FORCEMINIMIZE
               ? startup.wShowWindow
               : SW_SHOWNORMAL;
}

int creation_show_command(DWORD style) {
    // WS_MAXIMIZE wins when both bits are set.
    return (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
           : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                   : SW_SHOW;
}

}  // namespace window_system
