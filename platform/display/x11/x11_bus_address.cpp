#include "x11_backend_impl.h"
#include "x11_calls.h"

namespace display::x11 {

// On the back end's own connection: the atom came with the others at open,
// so the read is the one round trip. Events it reads meanwhile wait in
// Xlib's queue, which before_wait looks at.
std::string X11Backend::accessibility_bus_address() {
    Atom property = m_atoms[AtomName::AtSpiBus];
    if (m_lost || property == None) return {};
    std::string address;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_root, property, 0, 1024, False, XA_STRING, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_STRING && format == 8 && data)
        address.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    wake_if_queued();
    return address;
}

}  // namespace display::x11
