#include "display/x11/x11_backend.h"
#include "x11_calls.h"
#include "x11_xlib.h"

namespace display::x11 {

// A connection of its own for the one read: the back end's belongs to the
// window system by the time the bridge asks.
std::string accessibility_bus_address() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string address;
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

}  // namespace display::x11
