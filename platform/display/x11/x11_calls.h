#pragma once

// The calls this back end makes into Xlib, xcb, Xrender and Xft, found when the
// back end is opened. Each file of the back end includes it after
// x11_xlib.h; tests that talk to the server themselves call Xlib directly.

#include "display/kit/library.h"
#include "x11_xlib.h"

#define QUORLIN_XLIB_CALLS(X)     \
    X(XAllocSizeHints)            \
    X(XAllocWMHints)              \
    X(XChangeProperty)            \
    X(XChangeWindowAttributes)    \
    X(XCloseDisplay)              \
    X(XCopyArea)                  \
    X(XCreateGC)                  \
    X(XCreatePixmap)              \
    X(XCreateWindow)              \
    X(XDeleteProperty)            \
    X(XDestroyWindow)             \
    X(XDisplayKeycodes)           \
    X(XESetWireToEvent)           \
    X(XEventsQueued)              \
    X(XFillRectangle)             \
    X(XFlush)                     \
    X(XFree)                      \
    X(XFreeGC)                    \
    X(XFreePixmap)                \
    X(XGetErrorDatabaseText)      \
    X(XGetErrorText)              \
    X(XGetInputFocus)             \
    X(XGetSelectionOwner)         \
    X(XGetWindowAttributes)       \
    X(XGetWindowProperty)         \
    X(XGrabKeyboard)              \
    X(XGrabPointer)               \
    X(XGrabServer)                \
    X(XIconifyWindow)             \
    X(XInternAtom)                \
    X(XLookupKeysym)              \
    X(XLookupString)              \
    X(XMapRaised)                 \
    X(XMapWindow)                 \
    X(XMoveResizeWindow)          \
    X(XNextEvent)                 \
    X(XOpenDisplay)               \
    X(XPeekEvent)                 \
    X(XPending)                   \
    X(XQueryColors)               \
    X(XQueryExtension)            \
    X(XRaiseWindow)               \
    X(XRefreshKeyboardMapping)    \
    X(XResourceManagerString)     \
    X(XSelectInput)               \
    X(XSendEvent)                 \
    X(XSetClassHint)              \
    X(XSetClipRectangles)         \
    X(XSetErrorHandler)           \
    X(XSetForeground)             \
    X(XSetIOErrorHandler)         \
    X(XSetInputFocus)             \
    X(XSetTransientForHint)       \
    X(XSetWMHints)                \
    X(XSetWMNormalHints)          \
    X(XSync)                      \
    X(XTranslateCoordinates)      \
    X(XUngrabKeyboard)            \
    X(XUngrabPointer)             \
    X(XUngrabServer)              \
    X(XUnmapWindow)               \
    X(XWithdrawWindow)            \
    X(XkbKeycodeToKeysym)         \
    X(XkbSetDetectableAutoRepeat) \
    X(XrmDestroyDatabase)         \
    X(XrmGetResource)             \
    X(XrmGetStringDatabase)       \
    X(XrmInitialize)              \
    QUORLIN_XLIB_EXIT_HANDLER(X)

#ifdef QUORLIN_X11_HAVE_IO_ERROR_EXIT_HANDLER
#define QUORLIN_XLIB_EXIT_HANDLER(X) X(XSetIOErrorExitHandler)
#else
#define QUORLIN_XLIB_EXIT_HANDLER(X)
#endif

#define QUORLIN_XLIB_XCB_CALLS(X) X(XGetXCBConnection)

#define QUORLIN_XCB_CALLS(X)         \
    X(xcb_get_extension_data)        \
    X(xcb_get_property)              \
    X(xcb_get_property_reply)        \
    X(xcb_get_property_value)        \
    X(xcb_get_property_value_length) \
    X(xcb_get_selection_owner)       \
    X(xcb_get_selection_owner_reply) \
    X(xcb_intern_atom)               \
    X(xcb_intern_atom_reply)         \
    X(xcb_prefetch_extension_data)   \
    X(xcb_send_request)              \
    X(xcb_wait_for_reply)

#define QUORLIN_XRENDER_CALLS(X) X(XRenderFindVisualFormat) X(XRenderQueryExtension)

#define QUORLIN_XFT_CALLS(X)    \
    X(XftColorAllocValue)       \
    X(XftColorFree)             \
    X(XftDefaultSet)            \
    X(XftDrawChange)            \
    X(XftDrawCreate)            \
    X(XftDrawDestroy)           \
    X(XftDrawDrawable)          \
    X(XftDrawRect)              \
    X(XftDrawSetClip)           \
    X(XftDrawSetClipRectangles) \
    X(XftDrawStringUtf8)        \
    X(XftFontClose)             \
    X(XftFontMatch)             \
    X(XftFontOpenPattern)       \
    X(XftTextExtentsUtf8)

namespace display {
QUORLIN_XLIB_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_XLIB_XCB_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_XCB_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_XRENDER_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_XFT_CALLS(QUORLIN_KIT_DECLARE)
namespace x11 {
// As in display/x11/x11_backend.h, which Xlib's macros keep out of here.
bool load_libraries(std::string& error);
// Its two parts, each once for the process: fontconfig, and the rest. The
// opening loads the rest on its own thread while fontconfig, loaded first,
// reads its configuration on the waiting one.
bool load_font_library(std::string& error);
bool load_window_libraries(std::string& error);
}  // namespace x11
}  // namespace display
