/*
 * Turns the fixed list of names, plus one built from the screen number, into the atoms the back
 * end looks up by AtomName. The work is split so that the waits overlap: ask sends a request for
 * each name and keeps the cookies, and take later collects the replies on the same connection.
 */
#include "x11_atoms.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_calls.h"

namespace display::x11 {

namespace {

// In the order of AtomName.
const char* const atom_names[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "WM_CHANGE_STATE",
    "UTF8_STRING",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_WM_PING",
    "_NET_WM_USER_TIME",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_ACTIVE_WINDOW",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_MOTIF_WM_HINTS",
    "_NET_STARTUP_ID",
    "_NET_STARTUP_INFO_BEGIN",
    "_NET_STARTUP_INFO",
    "AT_SPI_BUS",
    "_XSETTINGS_SETTINGS",
    "MANAGER",
};
// The last is named at open.
static_assert(sizeof atom_names / sizeof atom_names[0] == static_cast<int>(AtomName::Count) - 1);

}  // namespace

Atoms::Questions Atoms::ask(xcb_connection_t* c, int screen) {
    // Not snprintf: nothing else at start-up formats, and its code is pages
    // of the C library kept resident for this one name.
    const std::string settings = "_XSETTINGS_S" + std::to_string(screen);
    Questions q;
    for (int i = 0; i < static_cast<int>(AtomName::Count); ++i) {
        // The screen's own name has index 30, one past the table's end, so it must stay the last
        // enumerator before Count; screen 0 gives _XSETTINGS_S0.
        const char* name =
            i == static_cast<int>(AtomName::XsettingsScreen) ? settings.c_str() : atom_names[i];
        // The 0 has the server create a name it does not know yet, so None never means merely
        // unused.
        q.cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    }
    return q;
}

bool Atoms::take(xcb_connection_t* c, const Questions& questions) {
    bool all = true;
    for (int i = 0; i < static_cast<int>(AtomName::Count); ++i) {
        // Goes on after a failure, so that no later reply is left uncollected in xcb's queue.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, questions.cookies[i], nullptr);
        m_atoms[i] = reply ? reply->atom : None;
        all = all && reply;
        std::free(reply);
    }
    return all;
}

}  // namespace display::x11
