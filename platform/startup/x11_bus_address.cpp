/*
 * Reads one string property from the X root window over a short-lived connection and returns it,
 * or an empty string when a step fails.
 */
#include "x11_bus_address.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace startup {

std::string x11_accessibility_bus_address() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string address;
    // True looks up an existing atom without creating it; None means nobody has named it, so there
    // is nothing to read.
    Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                               XA_STRING, &type, &format, &count, &after, &data) == Success &&
            type == XA_STRING && format == 8 && data)
            address.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return address;
}

}  // namespace startup
