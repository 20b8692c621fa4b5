#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "display/colours.h"
#include "display/kit/popup_placement.h"
#include "x11_backend_impl.h"
#include "x11_errors.h"
#include "x11_icon.h"
#include "x11_startup.h"
#include "x11_text.h"

namespace display::x11 {

namespace {

constexpr long event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                            FocusChangeMask | PropertyChangeMask;

// A grab another client holds (a launcher's, a menu being closed) is usually
// gone within a few frames, so a refused grab is tried again for a moment.
constexpr int grab_attempts = 8;
constexpr long grab_pause_ns = 25'000'000;

}  // namespace

Surface* X11Backend::find(SurfaceId id) {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

Surface* X11Backend::find_window(Window window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : find(it->second);
}

SurfaceId X11Backend::create_surface(const SurfaceParams& requested) {
    if (m_lost) return 0;
    const auto* placed_owner = find(requested.owner);
    const SurfaceParams params =
        kit::placed_on_monitors(requested, placed_owner ? placed_owner->rect : Rect{}, monitors());
    const Surface* owner = find(params.owner);
    Size size{std::max(1, params.rect.width()), std::max(1, params.rect.height())};

    // A menu takes the window made for it at the last idle: the press that
    // opens it then only moves it into place before the map.
    const SpareMenu spare = is_menu(params.role) ? take_spare_menu() : SpareMenu{};
    Window w = spare.window != None
                   ? place_spare_menu(spare.window, params.rect.left, params.rect.top, size)
                   : new_window(params.role, params.rect.left, params.rect.top, size, event_mask);
    if (w == None) return 0;

    SurfaceId id = m_next_id++;
    Surface& s = m_surfaces[id];
    s.id = id;
    s.role = params.role;
    s.window = w;
    s.parent = m_root;
    s.size = size;
    s.rect = Rect::from_size({params.rect.left, params.rect.top}, size);
    s.default_position = params.default_position;
    if (owner) s.owner_window = owner->window;
    m_windows[w] = id;
    set_properties(s, params, spare.window != None ? &spare : nullptr);
    if (is_menu(s.role)) {
        m_last_menu_type = menu_type(s.role);
        m_last_menu_owner = s.owner_window;
    }
    return id;
}

Window X11Backend::new_window(SurfaceRole role, int x, int y, Size size, long events) {
    XSetWindowAttributes a{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWColormap;
    // The background shows until the first paint, so it must not be garbage.
    a.background_pixel = m_colours->pixel(palette().face);
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.colormap = m_colormap;
    if (events) {
        a.event_mask = events;
        mask |= CWEventMask;
    }
    if (is_menu(role)) {
        a.override_redirect = True;
        a.save_under = True;
        mask |= CWOverrideRedirect | CWSaveUnder;
    }
    return XCreateWindow(m_display, m_root, x, y, static_cast<unsigned>(size.width),
                         static_cast<unsigned>(size.height), 0, m_depth, InputOutput, m_visual,
                         mask, &a);
}

Atom X11Backend::menu_type(SurfaceRole role) const {
    return m_atoms[role == SurfaceRole::DropDownMenu ? AtomName::NetWmWindowTypeDropdownMenu
                                                     : AtomName::NetWmWindowTypePopupMenu];
}

void X11Backend::make_spare_menu() {
    // Listening to nothing until taken, it has no events a menu could be
    // told of: neither these properties' nor the move that places it.
    const Window w = new_window(SurfaceRole::PopupMenu, 0, 0, {1, 1}, 0);
    if (w == None) return;
    set_owner_properties(w);
    // The next menu is most likely one as the last, or else the frame's:
    // told so now, it is told only what differs when taken.
    Window owner = m_last_menu_owner;
    if (!m_windows.count(owner)) {
        owner = None;
        for (const auto& [id, s] : m_surfaces)
            if (s.role == SurfaceRole::Frame && s.managed && s.window != None) {
                owner = s.window;
                break;
            }
    }
    m_spare = {w, m_last_menu_type != None ? m_last_menu_type : menu_type(SurfaceRole::PopupMenu),
               owner};
    set_atoms(w, m_atoms[AtomName::NetWmWindowType], &m_spare.type, 1);
    if (owner != None) XSetTransientForHint(m_display, w, owner);
}

X11Backend::SpareMenu X11Backend::take_spare_menu() {
    SpareMenu taken = m_spare;
    m_spare = {};  // the next is made at the next idle
    return taken;
}

Window X11Backend::place_spare_menu(Window w, int x, int y, Size size) {
    XMoveResizeWindow(m_display, w, x, y, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
    // The face may have changed with the theme since it was made.
    XSetWindowAttributes a{};
    a.background_pixel = m_colours->pixel(palette().face);
    a.event_mask = event_mask;
    XChangeWindowAttributes(m_display, w, CWBackPixel | CWEventMask, &a);
    return w;
}

void X11Backend::set_cardinals(Window w, Atom property, const long* values, int count) {
    XChangeProperty(m_display, w, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

void X11Backend::set_atoms(Window w, Atom property, const Atom* values, int count) {
    XChangeProperty(m_display, w, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

void X11Backend::set_owner_properties(Window w) {
    std::string instance = m_instance, klass = m_class;
    XClassHint class_hint{instance.data(), klass.data()};
    XSetClassHint(m_display, w, &class_hint);

    const long pid = static_cast<long>(getpid());
    set_cardinals(w, m_atoms[AtomName::NetWmPid], &pid, 1);
    if (!m_host.empty())
        XChangeProperty(m_display, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_host.data()),
                        static_cast<int>(m_host.size()));
}

void X11Backend::set_properties(Surface& s, const SurfaceParams& params, const SpareMenu* spare) {
    const Window w = s.window;
    if (!spare) set_owner_properties(w);

    Atom type = m_atoms[AtomName::NetWmWindowTypeNormal];
    switch (params.role) {
        case SurfaceRole::Frame:
            break;
        case SurfaceRole::Dialog:
            type = m_atoms[AtomName::NetWmWindowTypeDialog];
            break;
        case SurfaceRole::DropDownMenu:
            type = m_atoms[AtomName::NetWmWindowTypeDropdownMenu];
            break;
        case SurfaceRole::PopupMenu:
            type = m_atoms[AtomName::NetWmWindowTypePopupMenu];
            break;
    }
    if (!spare || spare->type != type) set_atoms(w, m_atoms[AtomName::NetWmWindowType], &type, 1);
    if (!spare || spare->owner != s.owner_window) {
        if (s.owner_window != None)
            XSetTransientForHint(m_display, w, s.owner_window);
        else if (spare)
            XDeleteProperty(m_display, w, XA_WM_TRANSIENT_FOR);
    }
    if (!params.title.empty() || !is_menu(params.role)) set_title(s.id, params.title);
    if (params.application_icon) {
        // Drawn again for each window that shows it, and sent a piece at a
        // time: kept or made whole, its 160 kB would outweigh the moment it
        // takes to draw. No window manager reads it before the window maps.
        constexpr std::size_t piece = 2048;  // 16 kB of longs
        int mode = PropModeReplace;
        application_icon_property(piece, [&](const unsigned long* data, int count) {
            XChangeProperty(m_display, w, m_atoms[AtomName::NetWmIcon], XA_CARDINAL, 32, mode,
                            reinterpret_cast<const unsigned char*>(data), count);
            mode = PropModeAppend;
        });
    }
    if (is_menu(params.role)) return;  // no window manager sees the rest

    // As XSetWMProtocols would, without asking Xlib's atom cache, which the
    // atoms interned through xcb left empty.
    const Atom protocols[] = {m_atoms[AtomName::WmDeleteWindow], m_atoms[AtomName::NetWmPing]};
    set_atoms(w, m_atoms[AtomName::WmProtocols], protocols, 2);

    // The window manager ties the frame to its launch (and its workspace) by it.
    if (params.role == SurfaceRole::Frame && !m_startup_id.empty())
        XChangeProperty(m_display, w, m_atoms[AtomName::NetStartupId],
                        m_atoms[AtomName::Utf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_startup_id.data()),
                        static_cast<int>(m_startup_id.size()));
    set_size_hints(s);
    set_wm_hints(s, NormalState);
    // A dialog is modal for its owner from the start.
    if (params.role == SurfaceRole::Dialog) {
        set_net_wm_state(s, false);
        // A box is moved and closed, never resized, minimised or maximised:
        // the window manager then shows the close button alone.
        constexpr long functions_and_decorations = 1 | 2;
        constexpr long move_and_close = 4 | 32;
        constexpr long border_title_menu = 2 | 8 | 16;
        const long motif[5] = {functions_and_decorations, move_and_close, border_title_menu, 0, 0};
        XChangeProperty(m_display, w, m_atoms[AtomName::MotifWmHints],
                        m_atoms[AtomName::MotifWmHints], 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }
}

void X11Backend::set_size_hints(Surface& s) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    // Static gravity: the rect we are given and report is the window's own,
    // whatever the window manager puts around it.
    hints->flags = PSize | PWinGravity;
    hints->win_gravity = StaticGravity;
    hints->width = s.size.width;
    hints->height = s.size.height;
    if (!s.default_position) {
        hints->flags |= PPosition;
        hints->x = s.rect.left;
        hints->y = s.rect.top;
    }
    if (s.role == SurfaceRole::Dialog) {
        // A box has the size its text gives it.
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = s.size.width;
        hints->min_height = hints->max_height = s.size.height;
    }
    XSetWMNormalHints(m_display, s.window, hints);
    XFree(hints);
}

void X11Backend::set_wm_hints(Surface& s, int initial_state) {
    XWMHints* hints = XAllocWMHints();
    if (!hints) return;
    hints->flags = InputHint | StateHint | WindowGroupHint;
    hints->input = True;
    hints->initial_state = initial_state;
    hints->window_group = s.owner_window != None ? s.owner_window : s.window;
    XSetWMHints(m_display, s.window, hints);
    XFree(hints);
}

void X11Backend::set_net_wm_state(Surface& s, bool maximized) {
    Atom states[3];
    int n = 0;
    if (s.role == SurfaceRole::Dialog) states[n++] = m_atoms[AtomName::NetWmStateModal];
    if (maximized) {
        states[n++] = m_atoms[AtomName::NetWmStateMaximizedVert];
        states[n++] = m_atoms[AtomName::NetWmStateMaximizedHorz];
    }
    set_atoms(s.window, m_atoms[AtomName::NetWmState], states, n);
}

void X11Backend::send_net_wm_state(Surface& s, bool add) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.window;
    e.xclient.message_type = m_atoms[AtomName::NetWmState];
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    e.xclient.data.l[1] = static_cast<long>(m_atoms[AtomName::NetWmStateMaximizedVert]);
    e.xclient.data.l[2] = static_cast<long>(m_atoms[AtomName::NetWmStateMaximizedHorz]);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void X11Backend::destroy_surface(SurfaceId id) {
    Surface* s = find(id);
    if (!s) return;
    if (m_grab == id) release_input();
    if (m_pending_focus == id) m_pending_focus = 0;
    if (m_painting == id) {
        m_painter->end();
        m_painting = 0;
    }
    if (s->draw) {
        // On a window another client destroyed, the server freed the
        // picture with it; Xft frees it again all the same.
        ExpectedErrors gone(m_display, s->window == None && s->back == None ? m_bad_picture : -1);
        XftDrawDestroy(s->draw);
    }
    if (s->back) XFreePixmap(m_display, s->back);
    if (s->window != None) {
        XDestroyWindow(m_display, s->window);
        m_windows.erase(s->window);
    }
    m_surfaces.erase(id);
}

void X11Backend::set_title(SurfaceId id, std::string_view title) {
    Surface* s = find(id);
    if (!usable(s)) return;
    const std::string utf8 = to_valid_utf8(title);
    const std::string latin1 = to_latin1(utf8);
    auto put = [&](Atom property, Atom type, const std::string& text) {
        XChangeProperty(m_display, s->window, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    };
    put(XA_WM_NAME, XA_STRING, latin1);
    put(XA_WM_ICON_NAME, XA_STRING, latin1);
    put(m_atoms[AtomName::NetWmName], m_atoms[AtomName::Utf8String], utf8);
    put(m_atoms[AtomName::NetWmIconName], m_atoms[AtomName::Utf8String], utf8);
}

Rect X11Backend::surface_rect(SurfaceId id) const {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? Rect{} : it->second.rect;
}

void X11Backend::set_geometry(SurfaceId id, const Rect& rect) {
    Surface* s = find(id);
    if (!usable(s)) return;
    Size size{std::max(1, rect.width()), std::max(1, rect.height())};
    XMoveResizeWindow(m_display, s->window, rect.left, rect.top, static_cast<unsigned>(size.width),
                      static_cast<unsigned>(size.height));
    // The window system may paint before the server confirms the size.
    resize_back_buffer(*s, size);
    s->rect = Rect::from_size({rect.left, rect.top}, size);
    if (!is_menu(s->role)) {
        // Placed by the program from now on, and the hints say the same as the window.
        s->default_position = false;
        set_size_hints(*s);
    }
}

bool X11Backend::make_drawable(Surface& s) {
    if (s.draw) return true;
    if (!keeps_back_buffer(s.role)) {
        s.draw = XftDrawCreate(m_display, s.window, m_visual, m_colormap);
        return s.draw != nullptr;
    }
    // Made at the first paint rather than with the window, so that the
    // server maps a new window before it clears memory for it.
    const Size size = buffer_size(s.size);
    Pixmap back = XCreatePixmap(m_display, s.window, static_cast<unsigned>(size.width),
                                static_cast<unsigned>(size.height), static_cast<unsigned>(m_depth));
    XftDraw* draw = back ? XftDrawCreate(m_display, back, m_visual, m_colormap) : nullptr;
    if (!draw) {
        if (back) XFreePixmap(m_display, back);
        return false;
    }
    XSetForeground(m_display, m_gc, m_colours->pixel(palette().face));
    XFillRectangle(m_display, back, m_gc, 0, 0, static_cast<unsigned>(size.width),
                   static_cast<unsigned>(size.height));
    s.back = back;
    s.back_size = size;
    s.draw = draw;
    return true;
}

void X11Backend::resize_back_buffer(Surface& s, Size size) {
    s.size = size;
    // Painted straight onto the window, or not yet at all: nothing to keep.
    if (s.back == None) return;
    const Size old = s.back_size;
    const Size want = buffer_size(size);
    if (want == old) return;
    Pixmap back = XCreatePixmap(m_display, s.window, static_cast<unsigned>(want.width),
                                static_cast<unsigned>(want.height), static_cast<unsigned>(m_depth));
    if (!back) return;
    XSetForeground(m_display, m_gc, m_colours->pixel(palette().face));
    XFillRectangle(m_display, back, m_gc, 0, 0, static_cast<unsigned>(want.width),
                   static_cast<unsigned>(want.height));
    XCopyArea(m_display, s.back, back, m_gc, 0, 0,
              static_cast<unsigned>(std::min(old.width, want.width)),
              static_cast<unsigned>(std::min(old.height, want.height)), 0, 0);
    XftDrawChange(s.draw, back);
    XFreePixmap(m_display, s.back);
    s.back = back;
    s.back_size = want;
}

void X11Backend::map(Surface& s, bool activate) {
    // A user time of 0 asks the window manager not to focus the window.
    const Atom user_time = m_atoms[AtomName::NetWmUserTime];
    if (activate) {
        XDeleteProperty(m_display, s.window, user_time);
    } else {
        const long zero = 0;
        set_cardinals(s.window, user_time, &zero, 1);
    }
    XMapRaised(m_display, s.window);
    s.managed = true;
}

void X11Backend::activate(Surface& s) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.window;
    e.xclient.message_type = m_atoms[AtomName::NetActiveWindow];
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(m_display, s.window);
}

void X11Backend::set_show_state(SurfaceId id, ShowState state, bool activate_it) {
    Surface* s = find(id);
    if (!usable(s)) return;
    if (is_menu(s->role)) {
        if (state == ShowState::Hidden || state == ShowState::Minimized) {
            XUnmapWindow(m_display, s->window);
            s->managed = false;
        } else {
            XMapRaised(m_display, s->window);
            // The server maps it while the window system paints it.
            XFlush(m_display);
            s->managed = true;
        }
        s->state = state;
        return;
    }
    if (s->state_unread) {
        s->state_unread = false;
        read_show_state(*s);
    }
    const ShowState was = s->state;
    switch (state) {
        case ShowState::Hidden:
            if (s->managed) XWithdrawWindow(m_display, s->window, m_screen);
            s->managed = false;
            break;
        case ShowState::Normal:
            if (!s->managed) {
                set_wm_hints(*s, NormalState);
                set_net_wm_state(*s, false);
                map(*s, activate_it);
            } else {
                if (was == ShowState::Maximized) send_net_wm_state(*s, false);
                if (was == ShowState::Minimized) XMapWindow(m_display, s->window);
                if (activate_it) activate(*s);
            }
            break;
        case ShowState::Minimized:
            if (!s->managed) {
                set_wm_hints(*s, IconicState);
                map(*s, false);
                // Up, with nothing to show until it is restored.
                if (s->role == SurfaceRole::Frame) end_launch();
            } else {
                XIconifyWindow(m_display, s->window, m_screen);
            }
            break;
        case ShowState::Maximized:
            if (!s->managed) {
                set_wm_hints(*s, NormalState);
                set_net_wm_state(*s, true);
                map(*s, activate_it);
            } else {
                if (was == ShowState::Minimized) XMapWindow(m_display, s->window);
                send_net_wm_state(*s, true);
                if (activate_it) activate(*s);
            }
            break;
    }
    s->state = state;
}

void X11Backend::end_launch() {
    if (m_startup_id.empty()) return;
    broadcast_startup_message(m_display, m_root, m_atoms, startup_remove_message(m_startup_id));
    m_startup_id.clear();
}

void X11Backend::raise(SurfaceId id) {
    Surface* s = find(id);
    // Not viewable yet (mapped a moment ago, or minimised): the map or the
    // activation that shows it raises it, and a second request would only
    // reach the window manager while it frames the window.
    if (!usable(s) || (s->managed && !s->viewable)) return;
    XRaiseWindow(m_display, s->window);
}

bool X11Backend::viewable_now(const Surface& s) {
    if (!s.viewable) return false;
    // Mapped is not viewable while the window manager's frame is still unmapped.
    XWindowAttributes a;
    return XGetWindowAttributes(m_display, s.window, &a) && a.map_state == IsViewable;
}

void X11Backend::focus_now_or_later(Surface& s) {
    if (viewable_now(s))
        focus(s);
    else
        m_pending_focus = s.id;  // focusing an unviewable window is an error
}

void X11Backend::focus(Surface& s) {
    XSetInputFocus(m_display, s.window, RevertToParent, CurrentTime);
    m_pending_focus = 0;
}

void X11Backend::set_focus(SurfaceId id) {
    Surface* s = find(id);
    if (usable(s)) focus_now_or_later(*s);
}

bool X11Backend::grab_input(SurfaceId id) {
    Surface* s = find(id);
    if (!usable(s)) return false;
    auto retry = [&](auto attempt) {
        int status = GrabNotViewable;
        for (int i = 0; i < grab_attempts && !m_lost; ++i) {
            if (i > 0) {
                timespec pause{0, grab_pause_ns};
                nanosleep(&pause, nullptr);
            }
            status = attempt();
            if (status == GrabSuccess) break;
        }
        return status == GrabSuccess;
    };
    const Window w = s->window;
    bool pointer = retry([&] {
        return XGrabPointer(m_display, w, False,
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime);
    });
    bool keyboard =
        pointer && retry([&] {
            return XGrabKeyboard(m_display, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        });
    if (pointer && !keyboard) XUngrabPointer(m_display, CurrentTime);
    if (keyboard) m_grab = id;
    // The replies may have brought events into Xlib's queue.
    wake_if_queued();
    return keyboard;
}

void X11Backend::release_input() {
    if (!m_grab) return;
    m_grab = 0;
    if (m_lost) return;
    XUngrabPointer(m_display, CurrentTime);
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

}  // namespace display::x11
