// The desktop's font settings: the XSETTINGS manager's values and the Xft.*
// resources, read at open and again whenever either changes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/kit/rounding.h"
#include "x11_backend_impl.h"

namespace display::x11 {

namespace {

// A manager's window can go at any moment; an error about it is no news.
Window g_quiet_window = None;
XErrorHandler g_loud_handler = nullptr;

int quiet_about_manager(Display* display, XErrorEvent* error) {
    if (error->resourceid == g_quiet_window) return 0;
    return g_loud_handler ? g_loud_handler(display, error) : 0;
}

// A whole property of 8-bit data, empty when there is none.
std::string read_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // Databases and settings are a few kilobytes; 4 MiB is ample.
    if (XGetWindowProperty(display, window, property, 0, 1L << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
}

}  // namespace

void X11Backend::watch_desktop_settings() {
    // Named with the back end's other atoms.
    m_xsettings_selection = m_atoms[AtomName::XsettingsScreen];
    m_xsettings_property = m_atoms[AtomName::XsettingsSettings];
    m_manager = m_atoms[AtomName::Manager];
    if (const char* resources = XResourceManagerString(m_display)) m_resources = resources;
    // Listening before looking: a manager that starts now announces itself
    // on the root, and a new database is a property change there.
    XSelectInput(m_display, m_root, StructureNotifyMask | PropertyChangeMask);
}

xcb_get_selection_owner_cookie_t X11Backend::begin_find_xsettings_manager() {
    m_xsettings.clear();
    // Held still between asking who owns the settings and listening to it,
    // so that an owner going in between cannot be missed.
    XGrabServer(m_display);
    return xcb_get_selection_owner(m_xcb, static_cast<xcb_atom_t>(m_xsettings_selection));
}

void X11Backend::end_find_xsettings_manager(xcb_get_selection_owner_cookie_t owner) {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(m_xcb, owner, nullptr);
    m_xsettings_owner = reply ? reply->owner : None;
    std::free(reply);
    if (m_xsettings_owner != None)
        XSelectInput(m_display, m_xsettings_owner, StructureNotifyMask | PropertyChangeMask);
    XUngrabServer(m_display);
    XFlush(m_display);
    if (m_xsettings_owner != None) read_xsettings();
}

void X11Backend::find_xsettings_manager() {
    end_find_xsettings_manager(begin_find_xsettings_manager());
}

void X11Backend::read_xsettings() {
    g_quiet_window = m_xsettings_owner;
    g_loud_handler = XSetErrorHandler(quiet_about_manager);
    // The reply comes after any error the selection above caused.
    std::string data = read_property(m_display, m_xsettings_owner, m_xsettings_property);
    XSetErrorHandler(g_loud_handler);
    g_quiet_window = None;
    m_xsettings = parse_xsettings(data).value_or(XSettings{});
}

FontSettings X11Backend::desktop_font_settings() const {
    // The settings manager is the desktop's live voice; resources fill in.
    return merge(font_settings_from_xsettings(m_xsettings),
                 font_settings_from_resources(m_resources.c_str()));
}

bool X11Backend::apply_font_settings(const FontSettings& settings, std::string& error) {
    FontSettings effective = settings;
    if (!effective.dpi) effective.dpi = physical_dpi(m_display, m_screen);
    if (!m_font.open(m_display, m_screen, effective, error)) return false;
    m_font_settings = settings;
    m_dpi = *effective.dpi;
    m_band = std::max(1, static_cast<int>(display::kit::round_to_long(m_dpi / 96.0)));
    return true;
}

bool X11Backend::desktop_settings_event(const XEvent& xe, Event& out) {
    if (m_xsettings_selection == None) return false;
    const Window w = xe.xany.window;
    if (xe.type == PropertyNotify) {
        const Atom property = xe.xproperty.atom;
        if (w == m_root && property == XA_RESOURCE_MANAGER)
            m_resources = read_property(m_display, m_root, XA_RESOURCE_MANAGER);
        else if (w == m_xsettings_owner && w != None && property == m_xsettings_property)
            read_xsettings();
        else
            return false;
    } else if (xe.type == ClientMessage && w == m_root) {
        // A new manager says so on the root window.
        if (xe.xclient.message_type != m_manager ||
            static_cast<Atom>(xe.xclient.data.l[1]) != m_xsettings_selection)
            return false;
        find_xsettings_manager();
    } else if (xe.type == DestroyNotify && w == m_xsettings_owner && w != None) {
        m_xsettings_owner = None;
        m_xsettings.clear();
    } else {
        return false;
    }
    const std::optional<bool> dark = desktop_prefers_dark();
    const bool theme_changed = dark != m_reported_dark;
    m_reported_dark = dark;
    FontSettings next = desktop_font_settings();
    if (next != m_font_settings) {
        std::string error;
        if (apply_font_settings(next, error))
            compute_metrics();  // else the font before stays
        else if (!theme_changed)
            return false;
    } else if (!theme_changed) {
        return false;
    }
    // The window system lays out and repaints everything with the new metrics
    // or colours.
    out = Event{};
    out.kind = EventKind::ScreenChanged;
    return true;
}

}  // namespace display::x11
