"""Whether a window manager manages windows yet: its mark on the root comes
before it does, and a window mapped in between may never be framed."""

import ctypes
import time

REPARENT_NOTIFY = 21
STRUCTURE_NOTIFY_MASK = 1 << 17


def manages_windows(display, timeout=10.0):
    """Maps a window of its own on `display` and waits until the manager
    reparents it into a frame. True once it has."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    for name in ("XSelectInput", "XMapWindow", "XDestroyWindow"):
        getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            ([ctypes.c_long] if name == "XSelectInput" else [])
    for name in ("XPending", "XCloseDisplay", "XFlush"):
        getattr(x, name).argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    try:
        # A window mapped while the manager is still starting is never
        # framed: each try is a new window, until one is.
        end = time.monotonic() + timeout
        event = ctypes.create_string_buffer(192)  # the size of an XEvent
        while time.monotonic() < end:
            w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0)
            x.XSelectInput(d, w, STRUCTURE_NOTIFY_MASK)
            x.XMapWindow(d, w)
            x.XFlush(d)
            try_end = min(end, time.monotonic() + 0.5)
            while time.monotonic() < try_end:
                while x.XPending(d):
                    x.XNextEvent(d, event)
                    if ctypes.c_int.from_buffer(event).value == REPARENT_NOTIFY:
                        x.XDestroyWindow(d, w)
                        x.XFlush(d)
                        return True
                time.sleep(0.01)
            x.XDestroyWindow(d, w)
        return False
    finally:
        x.XCloseDisplay(d)
