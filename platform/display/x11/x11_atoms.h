#pragma once

#include "x11_xlib.h"

namespace display::x11 {

// Every atom the back end uses, interned in one round trip at open.
enum class AtomName {
    WmProtocols,
    WmDeleteWindow,
    WmState,
    WmChangeState,
    Utf8String,
    NetWmName,
    NetWmIconName,
    NetWmIcon,
    NetWmPid,
    NetWmPing,
    NetWmUserTime,
    NetWmWindowType,
    NetWmWindowTypeNormal,
    NetWmWindowTypeDialog,
    NetWmWindowTypeDropdownMenu,
    NetWmWindowTypePopupMenu,
    NetWmState,
    NetWmStateModal,
    NetWmStateMaximizedVert,
    NetWmStateMaximizedHorz,
    NetActiveWindow,
    NetWorkarea,
    NetCurrentDesktop,
    MotifWmHints,
    NetStartupId,
    NetStartupInfoBegin,
    NetStartupInfo,
    AtSpiBus,
    XsettingsSettings,
    Manager,
    XsettingsScreen,  // _XSETTINGS_S<screen>, named for the screen at open
    Count,
};

class Atoms {
  public:
    // Asks for them through xcb, so that Xlib questions asked before take
    // collects share their round trip.
    struct Questions {
        xcb_intern_atom_cookie_t cookies[static_cast<int>(AtomName::Count)];
    };
    static Questions ask(xcb_connection_t* c, int screen);
    // False when the server refused; the atoms are then None.
    bool take(xcb_connection_t* c, const Questions& questions);
    Atom operator[](AtomName name) const { return m_atoms[static_cast<int>(name)]; }

  private:
    Atom m_atoms[static_cast<int>(AtomName::Count)] = {};
};

}  // namespace display::x11
