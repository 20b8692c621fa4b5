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
    // False when the server refused; the atoms are then None.
    bool intern(Display* display, int screen);
    Atom operator[](AtomName name) const { return m_atoms[static_cast<int>(name)]; }

  private:
    Atom m_atoms[static_cast<int>(AtomName::Count)] = {};
};

}  // namespace display::x11
