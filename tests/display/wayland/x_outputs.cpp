/*
 * Takes an output away from a nested compositor by asking its X window to close. open() connects
 * and creates the atoms, and the connection is kept for unplug(), which must follow a successful
 * open(). unplug() finds the window by title and sends it a close message.
 */
#include "x_outputs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace wayland_test {

namespace {

Display* as_display(void* d) {
    return static_cast<Display*>(d);
}

}  // namespace

XOutputs::~XOutputs() {
    if (m_display) XCloseDisplay(as_display(m_display));
}

bool XOutputs::open(const std::string& display, std::string& error) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        error = "cannot open " + display;
        return false;
    }
    m_display = d;
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING"})
        XInternAtom(d, name, False);
    XSync(d, False);
    return true;
}

bool XOutputs::unplug(const std::string& output, std::string& error) {
    Display* d = as_display(m_display);
    const Atom name_atom = XInternAtom(d, "_NET_WM_NAME", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        error = "cannot list the X display's windows";
        return false;
    }
    Window found = 0;
    const std::string title = "wlroots - " + output;
    // Only direct children of the root are looked at, and the first match ends the search.
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length 64 counts 32-bit units, so at most 256 bytes of title are read. The whole
        // title must match: output "X-1" does not pick "wlroots - X-10".
        if (XGetWindowProperty(d, children[i], name_atom, 0, 64, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success &&
            data && format == 8 && std::string(reinterpret_cast<char*>(data), items) == title)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    if (!found) {
        error = "no window titled '" + title + "'";
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = found;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window.
    XSendEvent(d, found, False, NoEventMask, &e);
    // This waits for the server to process the request, not for the window to close.
    XSync(d, False);
    return true;
}

}  // namespace wayland_test
