#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "display/kit/keysyms.h"
#include "x11_backend_impl.h"
#include "x11_keys.h"

namespace display::x11 {

namespace {

unsigned modifiers_of(unsigned state) {
    unsigned m = 0;
    if (state & ShiftMask) m |= modifier::Shift;
    if (state & ControlMask) m |= modifier::Control;
    if (state & Mod1Mask) m |= modifier::Alt;
    if (state & Button1Mask) m |= modifier::LeftButton;
    if (state & Button2Mask) m |= modifier::MiddleButton;
    if (state & Button3Mask) m |= modifier::RightButton;
    return m;
}

bool is_input(int type) {
    return type == xevent::key_press || type == xevent::key_release ||
           type == xevent::button_press || type == xevent::button_release || type == MotionNotify;
}

// Any window's: Xlib reads the keymap again, and nothing is reported.
bool on_mapping(XMappingEvent& m) {
    XRefreshKeyboardMapping(&m);
    return false;
}

}  // namespace

void X11Backend::wake() {
    m_woken = true;
}

void X11Backend::clear_wake() {
    m_woken = false;
}

void X11Backend::wait_items(std::vector<WaitItem>& items) {
    if (!m_lost) items.push_back({ConnectionNumber(m_display), POLLIN, {}, 0});
    items.push_back({m_signals.fd(), POLLIN, {}, 0});
    if (m_woken || m_session_end) items.push_back({-1, 0, 0, 0});
}

void X11Backend::dispatch(std::span<const WaitItem> items) {
    for (const WaitItem& i : items)
        if (i.fd == m_signals.fd() && i.revents && m_signals.session_end_asked())
            m_session_end = true;
}

void X11Backend::wake_if_queued() {
    // After reading: events a blocked write made xcb read sit in its queue,
    // where Xlib's own count does not see them yet. This reads, never waits.
    if (!m_lost && XEventsQueued(m_display, QueuedAfterReading) > 0) wake();
}

void X11Backend::before_wait() {
    if (m_lost) {
        if (!m_lost.reported()) wake();
        return;
    }
    // Once a window shows, the next menu's window is made ahead of the
    // press that opens it.
    if (m_shown_once && m_spare.window == None) make_spare_menu();
    XFlush(m_display);
    read_changed_show_states();
    if (!first_paint_pending()) {
        if (m_randr_event >= 0 && !m_randr_watched) watch_randr();
        if (m_positions_unread) {
            m_positions_due = true;
            wake();
        }
    }
    // Once the first window is on the screen, the server and the window
    // manager have time for the glyphs that the first menu would wait for,
    // and for the question that costs a round trip; until the answer, a
    // release and press of one time read as a repeat, as on servers without.
    if (m_shown_once) {
        if (!m_repeat_asked) {
            m_repeat_asked = true;
            Bool supported = False;
            XkbSetDetectableAutoRepeat(m_display, True, &supported);
            m_detectable_repeat = supported;
        }
        m_font.warm_up();
    }
    wake_if_queued();
}

bool X11Backend::first_paint_pending() const {
    if (m_shown_once) return false;
    return std::any_of(m_surfaces.begin(), m_surfaces.end(), [](const auto& entry) {
        const Surface& s = entry.second;
        return s.managed && !s.exposed && s.state != ShowState::Minimized;
    });
}

bool X11Backend::report_unread_position(Event& out) {
    for (auto& [id, s] : m_surfaces) {
        if (!s.position_unread) continue;
        s.position_unread = false;
        if (usable(&s) && configure(s, nullptr, out)) return true;
    }
    m_positions_unread = m_positions_due = false;
    return false;
}

void X11Backend::read_changed_show_states() {
    if (!m_states_unread) return;
    m_states_unread = false;
    for (auto& [id, s] : m_surfaces) {
        if (!s.state_unread) continue;
        s.state_unread = false;
        read_show_state(s);
    }
}

bool X11Backend::report_lost(Event& out) {
    clear_wake();
    return m_lost.report(out);
}

bool X11Backend::next_event(Event& out) {
    if (m_session_end) {
        m_session_end = false;
        out = Event{};
        out.kind = EventKind::SessionEnd;
        return true;
    }
    if (m_monitors_unreported) {
        m_monitors_unreported = false;
        out = Event{};
        out.kind = EventKind::ScreenChanged;
        return true;
    }
    if (m_positions_due && report_unread_position(out)) return true;
    // XPending reads whatever the socket holds without blocking, so nothing
    // is left in Xlib's queue when the window system goes back to poll.
    while (!m_lost && XPending(m_display) > 0) {
        XEvent xe;
        XNextEvent(m_display, &xe);
        if (translate(xe, out)) return true;
    }
    if (m_lost) return report_lost(out);
    clear_wake();
    return false;
}

void X11Backend::answer_ping(const XClientMessageEvent& message) {
    XEvent reply{};
    reply.xclient = message;
    reply.xclient.window = m_root;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
    XFlush(m_display);
}

void X11Backend::read_show_state(Surface& s) {
    // Only the window manager changes these behind our back, and only while
    // it manages the window; without one there is no WM_STATE at all.
    if (!s.managed) return;
    auto longs = [&](Atom property, Atom type) {
        std::vector<long> out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, s.window, property, 0, 32, False, type, &actual, &format,
                               &count, &after, &data) == Success &&
            actual == type && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return out;
    };
    const Atom wm_state = m_atoms[AtomName::WmState];
    std::vector<long> state = longs(wm_state, wm_state);
    if (state.empty()) return;
    if (state[0] == IconicState) {
        s.state = ShowState::Minimized;
        return;
    }
    std::vector<long> net = longs(m_atoms[AtomName::NetWmState], XA_ATOM);
    auto has = [&](AtomName name) {
        return std::find(net.begin(), net.end(), static_cast<long>(m_atoms[name])) != net.end();
    };
    s.state = has(AtomName::NetWmStateMaximizedVert) && has(AtomName::NetWmStateMaximizedHorz)
                  ? ShowState::Maximized
                  : ShowState::Normal;
}

bool X11Backend::configure(Surface& s, const XConfigureEvent* xc, Event& out) {
    Size size = s.size;
    Point at{s.rect.left, s.rect.top};
    if (xc) {
        at = {xc->x, xc->y};
        // Anyone can send a configure notice; a synthetic one says where the
        // window manager put the window, and only the server's says its size.
        if (!xc->send_event) size = {xc->width, xc->height};
    }
    // A window manager's synthetic notice is in root coordinates; a real
    // one is relative to the parent, which after reparenting is its frame.
    if (xc && (xc->send_event || s.parent == m_root)) {
        s.position_unread = false;
    } else if (first_paint_pending()) {
        // The paint needs the size alone; where the frame is comes with the
        // window manager's own notice soon, or is asked after the paint.
        at = {s.rect.left, s.rect.top};
        s.position_unread = m_positions_unread = true;
    } else {
        Window child = None;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(m_display, s.window, m_root, 0, 0, &x, &y, &child)) return false;
        at = {x, y};
        s.position_unread = false;
    }
    if (size.width > 0 && size.height > 0) resize_back_buffer(s, size);
    Rect rect = Rect::from_size(at, s.size);
    if (rect == s.rect) return false;
    s.rect = rect;
    out = Event{};
    out.kind = EventKind::Configure;
    out.surface = s.id;
    out.rect = rect;
    return true;
}

kit::KeymapLayouts X11Backend::keymap_layouts() const {
    int min = 0, max = 0;
    XDisplayKeycodes(m_display, &min, &max);
    kit::KeymapLayouts keymap;
    keymap.layouts = XkbNumKbdGroups;  // a group a key lacks gives it no keysym
    keymap.min_key = static_cast<unsigned>(min);
    keymap.max_key = static_cast<unsigned>(max);
    Display* display = m_display;
    keymap.first_level = [display](unsigned group, unsigned key) {
        return static_cast<std::uint32_t>(
            XkbKeycodeToKeysym(display, static_cast<KeyCode>(key), static_cast<int>(group), 0));
    };
    return keymap;
}

bool X11Backend::on_key(XEvent& xe, Surface& s, Event& out) {
    XKeyEvent& k = xe.xkey;
    const bool press = k.type == xevent::key_press;
    if (!press && !m_detectable_repeat && XEventsQueued(m_display, QueuedAfterReading) > 0) {
        // Without detectable auto-repeat a repeat is a release and a press
        // with one timestamp; drop the release so the press counts as a repeat.
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == xevent::key_press && next.xkey.keycode == k.keycode &&
            next.xkey.time == k.time)
            return false;
    }
    char buffer[32];
    KeySym sym = NoSymbol;
    int length = XLookupString(&k, buffer, sizeof buffer, &sym, nullptr);
    KeySym base = XLookupKeysym(&k, 0);
    out = Event{};
    out.kind = press ? EventKind::KeyPress : EventKind::KeyRelease;
    out.surface = s.id;
    out.position = {k.x, k.y};
    out.screen_position = {k.x_root, k.y_root};
    out.modifiers = modifiers_of(k.state);
    out.key = kit::key_code(static_cast<std::uint32_t>(sym), static_cast<std::uint32_t>(base));
    out.keysym = static_cast<std::uint32_t>(sym);
    out.keycode = k.keycode;
    out.time_ms = static_cast<std::uint32_t>(k.time);
    const unsigned code = k.keycode & 0xFF;
    // A letter of a non-Latin layout, which has no key code of its own, is
    // the key of its Latin letter: keys are named by their US places.
    const char latin =
        out.key ? 0 : kit::latin_character(keymap_layouts(), XkbGroupForCoreState(k.state), code);
    if (latin) out.key = kit::key_code(std::uint32_t(latin), std::uint32_t(latin));
    if (press) {
        out.text = key_text(buffer, std::max(0, length), sym);
        out.latin = latin;
        out.repeat = m_keys_down.test(code);
        m_keys_down.set(code);
    } else {
        m_keys_down.reset(code);
    }
    return out.key != 0 || !out.text.empty();
}

bool X11Backend::screen_changed(Size screen, Event& out) {
    const std::vector<Monitor> was = m_monitors;
    const bool resized = screen != m_metrics.screen;
    m_metrics.screen = screen;
    read_monitors();
    if (!resized && same_monitors(was, m_monitors)) return false;
    out = Event{};
    out.kind = EventKind::ScreenChanged;
    return true;
}

bool X11Backend::translate_root(XEvent& xe, Event& out) {
    // Only the server knows the screen's size; another client's word for it
    // would size buffers and lay windows out on nothing.
    if (xe.xany.send_event && xe.type != PropertyNotify) return false;
    // Xlib's idea of the screen's size is kept up to date by hand, as Xrandr
    // would: the DPI is read from it.
    Screen* screen = ScreenOfDisplay(m_display, m_screen);
    if (m_randr_watched && m_randr_event >= 0 &&
        (xe.type == m_randr_event + rr_screen_change_notify ||
         xe.type == m_randr_event + rr_notify)) {
        const RandrEvent rr = randr_event_of(xe);
        if (rr.screen) {
            screen->width = rr.size.width;
            screen->height = rr.size.height;
            screen->mwidth = rr.size_mm.width;
            screen->mheight = rr.size_mm.height;
        }
        return screen_changed({screen->width, screen->height}, out);
    }
    switch (xe.type) {
        case ConfigureNotify:
            if (xe.xconfigure.window == m_root) {
                screen->width = xe.xconfigure.width;
                screen->height = xe.xconfigure.height;
            }
            return screen_changed({xe.xconfigure.width, xe.xconfigure.height}, out);
        case PropertyNotify:
            // Monitors made with `xrandr --setmonitor` come with no event of
            // their own; they are read again with everything else.
            if (xe.xproperty.atom != m_atoms[AtomName::NetWorkarea] &&
                xe.xproperty.atom != m_atoms[AtomName::NetCurrentDesktop])
                return false;
            return screen_changed(m_metrics.screen, out);
        default:
            return false;
    }
}

bool X11Backend::translate(XEvent& xe, Event& out) {
    // One handler an event type, as dwm has them; a type without one is
    // nothing the window system hears of.
    using Handler = bool (X11Backend::*)(XEvent&, Surface&, Event&);
    static constexpr std::array<Handler, LASTEvent> handlers = [] {
        std::array<Handler, LASTEvent> h{};
        h[xevent::key_press] = h[xevent::key_release] = &X11Backend::on_key;
        h[xevent::button_press] = h[xevent::button_release] = &X11Backend::on_button;
        h[MotionNotify] = &X11Backend::on_motion;
        h[xevent::expose] = &X11Backend::on_expose;
        h[ConfigureNotify] = &X11Backend::on_configure;
        h[ReparentNotify] = &X11Backend::on_reparent;
        h[MapNotify] = &X11Backend::on_map;
        h[UnmapNotify] = &X11Backend::on_unmap;
        h[DestroyNotify] = &X11Backend::on_destroy;
        h[xevent::focus_in] = h[xevent::focus_out] = &X11Backend::on_focus;
        h[PropertyNotify] = &X11Backend::on_property;
        h[ClientMessage] = &X11Backend::on_client_message;
        return h;
    }();

    if (desktop_settings_event(xe, out)) return true;
    if (xe.type == MappingNotify) return on_mapping(xe.xmapping);
    if (xe.xany.window == m_root) return translate_root(xe, out);
    Surface* s = find_window(xe.xany.window);
    if (!s) return false;  // a window already destroyed, or not ours
    // Any client may send us input with XSendEvent; as xterm does, only the
    // server's own counts: real devices, and XTEST for automation.
    if (xe.xany.send_event && is_input(xe.type)) return false;
    // Extensions' event types lie past the core ones; none is a window's.
    if (static_cast<unsigned>(xe.type) >= handlers.size() || !handlers[xe.type]) return false;
    return (this->*handlers[xe.type])(xe, *s, out);
}

bool X11Backend::on_button(XEvent& xe, Surface& s, Event& out) {
    const XButtonEvent& b = xe.xbutton;
    if (b.button < Button1 || b.button > Button3) return false;  // wheel and the rest
    out = Event{};
    out.kind = xe.type == xevent::button_press ? EventKind::ButtonPress : EventKind::ButtonRelease;
    out.surface = s.id;
    out.button = static_cast<Button>(b.button);
    out.position = {b.x, b.y};
    out.screen_position = {b.x_root, b.y_root};
    out.modifiers = modifiers_of(b.state);
    out.time_ms = static_cast<std::uint32_t>(b.time);
    return true;
}

bool X11Backend::on_motion(XEvent& xe, Surface& s, Event& out) {
    // Only the latest of a run of motions matters.
    while (XEventsQueued(m_display, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type != MotionNotify || next.xmotion.window != xe.xmotion.window ||
            next.xmotion.state != xe.xmotion.state)
            break;
        XNextEvent(m_display, &xe);
    }
    const XMotionEvent& m = xe.xmotion;
    out = Event{};
    out.kind = EventKind::PointerMotion;
    out.surface = s.id;
    out.position = {m.x, m.y};
    out.screen_position = {m.x_root, m.y_root};
    out.modifiers = modifiers_of(m.state);
    out.time_ms = static_cast<std::uint32_t>(m.time);
    return true;
}

bool X11Backend::on_expose(XEvent& xe, Surface& s, Event& out) {
    const XExposeEvent& x = xe.xexpose;
    Rect r{x.x, x.y, x.x + x.width, x.y + x.height};
    m_shown_once = true;
    s.exposed = true;
    const bool restored = s.painted;
    if (restored) {
        // What was painted last is still true: show it at once, and
        // the window system has nothing to repaint.
        const Rect b = r.intersect(Rect::from_size({0, 0}, s.back_size));
        if (!b.empty())
            XCopyArea(m_display, s.back, s.window, m_gc, b.left, b.top,
                      static_cast<unsigned>(b.width()), static_cast<unsigned>(b.height()), b.left,
                      b.top);
        if (x.count == 0) XFlush(m_display);
    }
    // An exposed window is viewable; no need to ask.
    if (m_pending_focus == s.id) focus(s);
    if (restored) return false;
    s.damage = s.damage.unite(r);
    if (x.count > 0) return false;
    out = Event{};
    out.kind = EventKind::Expose;
    out.surface = s.id;
    out.rect = s.damage;
    s.damage = {};
    return !out.rect.empty();
}

bool X11Backend::on_configure(XEvent& xe, Surface& s, Event& out) {
    return configure(s, &xe.xconfigure, out);
}

bool X11Backend::on_reparent(XEvent& xe, Surface& s, Event& out) {
    s.parent = xe.xreparent.parent;
    // Where the frame put us comes with the window manager's synthetic
    // ConfigureNotify; asking the server now would only wait on it.
    if (s.parent != m_root) return false;
    return configure(s, nullptr, out);
}

bool X11Backend::on_map(XEvent&, Surface& s, Event&) {
    s.viewable = true;
    // Without a frame around it the window is viewable now; in a
    // frame it is once the frame is mapped too, which its first
    // Expose tells.
    if (m_pending_focus == s.id && s.parent == m_root) focus(s);
    return false;
}

bool X11Backend::on_unmap(XEvent&, Surface& s, Event&) {
    s.viewable = false;
    return false;
}

bool X11Backend::on_destroy(XEvent&, Surface& s, Event& out) {
    // Destroyed by someone else; later calls on it would only be errors.
    m_windows.erase(s.window);
    s.window = None;
    out = Event{};
    out.kind = EventKind::SurfaceGone;
    out.surface = s.id;
    return true;
}

bool X11Backend::on_focus(XEvent& xe, Surface& s, Event& out) {
    const XFocusChangeEvent& f = xe.xfocus;
    // Our own grabs move focus only for their duration; the window
    // keeps it as far as the window system is concerned.
    if (f.mode == NotifyGrab || f.mode == NotifyUngrab) return false;
    if (f.detail == NotifyPointer || f.detail == NotifyInferior) return false;
    if (xe.type == xevent::focus_out) {
        m_keys_down.reset();
        // Lost to nobody, as when the window manager goes: a modal
        // box keeps the keyboard, or Enter would never reach it.
        Window to = None;
        int revert = 0;
        if (s.role == SurfaceRole::Dialog && XGetInputFocus(m_display, &to, &revert) &&
            (to == None || to == PointerRoot))
            focus_now_or_later(s);
    }
    out = Event{};
    out.kind = xe.type == xevent::focus_in ? EventKind::FocusIn : EventKind::FocusOut;
    out.surface = s.id;
    return true;
}

bool X11Backend::on_property(XEvent& xe, Surface& s, Event&) {
    if (xe.xproperty.atom == m_atoms[AtomName::WmState]) {
        s.has_wm_state = xe.xproperty.state == PropertyNewValue;
        s.state_unread = m_states_unread = true;
    } else if (xe.xproperty.atom == m_atoms[AtomName::NetWmState] && s.has_wm_state) {
        // Before WM_STATE the state is the one we wrote ourselves.
        s.state_unread = m_states_unread = true;
    }
    return false;
}

bool X11Backend::on_client_message(XEvent& xe, Surface& s, Event& out) {
    const XClientMessageEvent& c = xe.xclient;
    if (c.message_type != m_atoms[AtomName::WmProtocols] || c.format != 32) return false;
    const Atom protocol = static_cast<Atom>(c.data.l[0]);
    if (protocol == m_atoms[AtomName::NetWmPing]) {
        answer_ping(c);
        return false;
    }
    if (protocol != m_atoms[AtomName::WmDeleteWindow]) return false;
    out = Event{};
    out.kind = EventKind::CloseRequest;
    out.surface = s.id;
    out.time_ms = static_cast<std::uint32_t>(c.data.l[1]);
    return true;
}

}  // namespace display::x11
