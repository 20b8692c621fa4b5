#pragma once

// Xlib's event type macros share their names with display::EventKind
// values (KeyPress, Expose, FocusIn...). Every file of this back end takes
// Xlib from here: the values are kept as constants and the macros removed.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

// libX11-xcb's one call, as Xlib-xcb.h declares it; the header comes with
// a package of its own for that line.
extern "C" xcb_connection_t* XGetXCBConnection(Display* display);

// Xlib's hook for an extension's events, as Xlibint.h declares it; that
// header's min and max macros are no good here.
struct _xEvent;
extern "C" Bool (*XESetWireToEvent(Display* display, int event_number,
                                   Bool (*proc)(Display*, XEvent*, _xEvent*)))(Display*, XEvent*,
                                                                               _xEvent*);

namespace display::x11::xevent {
constexpr int key_press = KeyPress;
constexpr int key_release = KeyRelease;
constexpr int button_press = ButtonPress;
constexpr int button_release = ButtonRelease;
constexpr int expose = Expose;
constexpr int focus_in = FocusIn;
constexpr int focus_out = FocusOut;
}  // namespace display::x11::xevent

#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease
#undef Expose
#undef FocusIn
#undef FocusOut
