// The X11 back end against a real X server: what it tells the server is read
// back through a second connection, as a window manager or a taskbar sees it.
// Here: the windows it makes, their roles and show states, and the window
// manager's protocols.
#include "x11_backend_test.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11_backend_test {
namespace {

TEST_F(X11Backend, FrameCarriesWhatTheDesktopReads) {
    SurfaceParams params;
    params.role = SurfaceRole::Frame;
    params.rect = {0, 0, 420, 300};
    // The rectangle then counts for its size only, which is why the size hints further down must
    // carry PSize but neither position flag.
    params.default_position = true;
    // The title ends in a check mark, three bytes of UTF-8 but one character. The old WM_NAME
    // property is expected to show it as a single question mark, while _NET_WM_NAME keeps the
    // exact bytes.
    params.title = "Quorlin Example \xe2\x9c\x93";
    params.application_icon = true;
    SurfaceId id = m_backend->create_surface(params);
    ASSERT_NE(id, 0u);
    sync();
    Window w = window(id);
    Observer& o = *m_observer;

    XTextProperty name{};
    ASSERT_TRUE(XGetWMName(o.display(), w, &name));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "Quorlin Example ?");
    XFree(name.value);
    EXPECT_EQ(o.text(w, o.atom("_NET_WM_NAME"), o.atom("UTF8_STRING")), params.title);

    // The instance name is the program's name as it stands, and the class is the same name with
    // its first letter in upper case. Xlib allocates the two strings separately, so each is freed.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(o.display(), w, &hint));
    EXPECT_STREQ(hint.res_name, program_invocation_short_name);
    EXPECT_EQ(std::toupper(hint.res_class[0]), hint.res_class[0]);
    EXPECT_STRCASEEQ(hint.res_class, program_invocation_short_name);
    XFree(hint.res_name);
    XFree(hint.res_class);

    EXPECT_TRUE(o.has_atom(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW"));
    EXPECT_TRUE(o.has_atom(w, "WM_PROTOCOLS", "_NET_WM_PING"));
    EXPECT_EQ(o.longs(w, o.atom("_NET_WM_PID"), XA_CARDINAL), std::vector<long>{getpid()});
    // The array starts zeroed and its last byte is kept out of the call, so the name stays
    // terminated even if it is cut short.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(o.text(w, XA_WM_CLIENT_MACHINE, XA_STRING), std::string(host));
    EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{static_cast<long>(o.atom("_NET_WM_WINDOW_TYPE_NORMAL"))});

    // Each image is stored as width, height and then its pixels, one after another. Four images
    // make 8 + 256 + 1024 + 2304 + 16384 = 19976 values, and the last one's width sits at index
    // 3590. The pixel tested for opacity is row 8, column 8 of the first image, whose alpha is the
    // top byte.
    std::vector<long> icon = o.longs(w, o.atom("_NET_WM_ICON"), XA_CARDINAL);
    // All of it, though it is sent in pieces.
    ASSERT_EQ(icon.size(), 4 * 2u + 16 * 16 + 32 * 32 + 48 * 48 + 128 * 128);
    EXPECT_EQ(icon[2 + 16 * 16 + 2 + 32 * 32 + 2 + 48 * 48], 128) << "the largest comes last";
    EXPECT_EQ(icon[0], 16);
    EXPECT_EQ(icon[1], 16);
    // Xlib widens format-32 data to long, sign and all.
    EXPECT_EQ((static_cast<unsigned long>(icon[2 + 8 * 16 + 8]) & 0xFFFFFFFFul) >> 24, 0xFFu)
        << "opaque middle";

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(o.display(), w, &hints, &supplied));
    // Either flag would tell the window manager that the client had picked a position itself.
    EXPECT_EQ(hints.flags & (PPosition | USPosition), 0) << "placement is the window manager's";
    EXPECT_NE(hints.flags & PSize, 0);
    EXPECT_EQ(hints.width, 420);
    EXPECT_EQ(hints.height, 300);

    EXPECT_EQ(o.attributes(w).map_state, IsUnmapped) << "not shown before it is asked to be";
    show(id);
    EXPECT_EQ(o.attributes(w).map_state, IsViewable);
    // Before any paint the window shows its background, not whatever was there.
    EXPECT_EQ(o.pixel(w, 200, 150), colour::Face);

    m_backend->set_title(id, "menu demo");
    sync();
    EXPECT_TRUE(eventually(
        [&] { return o.text(w, o.atom("_NET_WM_NAME"), o.atom("UTF8_STRING")) == "menu demo"; }));
}

// What one role should look like from outside. The override_redirect field also decides whether
// WM_DELETE_WINDOW is expected, since a window manager doesn't manage such windows and has no
// close button to offer on them.
struct RoleCase {
    SurfaceRole role;
    const char* type;
    bool override_redirect;
    bool modal;
};

TEST_F(X11Backend, DialogsAndMenusHaveTheirRoles) {
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "owner");
    // Only the dialog is left to the window manager, so only it is marked modal and takes part in
    // the close protocol. Menus bypass the window manager.
    const RoleCase cases[] = {
        {SurfaceRole::Dialog, "_NET_WM_WINDOW_TYPE_DIALOG", false, true},
        {SurfaceRole::DropDownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true, false},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, false},
    };
    Observer& o = *m_observer;
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.type);
        SurfaceId id = make(c.role, {40, 50, 140, 130}, frame);
        ASSERT_NE(id, 0u);
        sync();
        Window w = window(id);
        EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
                  std::vector<long>{static_cast<long>(o.atom(c.type))});
        EXPECT_EQ(o.attributes(w).override_redirect, c.override_redirect ? True : False);
        Window owner = None;
        // Every role here must name the frame as its owner, so that a window manager can keep it
        // above that frame.
        EXPECT_TRUE(XGetTransientForHint(o.display(), w, &owner));
        EXPECT_EQ(owner, window(frame));
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"), c.modal);
        EXPECT_EQ(o.has_atom(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW"), !c.override_redirect);
        show(id);
        XWindowAttributes a = o.attributes(w);
        EXPECT_EQ(a.map_state, IsViewable);
        // Attributes give a position relative to the parent. With no window manager to reparent
        // the window, the parent is the root, so these are screen coordinates and must match the
        // rectangle asked for.
        EXPECT_EQ(Rect::from_size({a.x, a.y}, {a.width, a.height}), (Rect{40, 50, 140, 130}));
        m_backend->set_show_state(id, ShowState::Hidden, false);
        sync();
        EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }));
        m_backend->destroy_surface(id);
    }
}

// One show state and its traces on the server: whether the window is mapped, the initial state in
// WM_HINTS, and whether both maximised atoms are set.
struct ShowCase {
    const char* name;
    ShowState state;
    int map_state;
    long initial_state;
    bool maximized;
};

TEST_F(X11Backend, ShowStatesBeforeMappingBecomeHints) {
    // Minimised is still mapped: a client asks to start as an icon by mapping with IconicState in
    // its hints. Maximised has no initial state of its own, so it keeps NormalState and is told
    // apart by _NET_WM_STATE.
    const ShowCase cases[] = {
        {"hidden", ShowState::Hidden, IsUnmapped, NormalState, false},
        {"normal", ShowState::Normal, IsViewable, NormalState, false},
        {"minimized", ShowState::Minimized, IsViewable, IconicState, false},
        {"maximized", ShowState::Maximized, IsViewable, NormalState, true},
    };
    Observer& o = *m_observer;
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceId id = make(SurfaceRole::Frame, {10, 10, 200, 100}, 0, c.name);
        m_backend->set_show_state(id, c.state, true);
        sync();
        Window w = window(id);
        // No window manager runs here, so mapped is mapped whatever the hints ask.
        EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == c.map_state; }));
        XWMHints* hints = XGetWMHints(o.display(), w);
        ASSERT_NE(hints, nullptr);
        EXPECT_NE(hints->flags & StateHint, 0);
        EXPECT_EQ(hints->initial_state, c.initial_state);
        // The input hint lets the window manager give the window the keyboard focus.
        EXPECT_TRUE(hints->input);
        XFree(hints);
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT"), c.maximized);
        EXPECT_EQ(o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ"), c.maximized);
        // The hidden case was never mapped, so it has nothing to withdraw.
        if (c.state != ShowState::Hidden) {
            m_backend->set_show_state(id, ShowState::Hidden, false);
            sync();
            EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }))
                << "hiding withdraws the window";
        }
        m_backend->destroy_surface(id);
    }
}

// A window moved inside another's (as a window manager's frame holds it)
// before its first paint: where it is on the screen is asked after the
// paint, and reported then.
TEST_F(X11Backend, AFrameMovedInItsParentBeforeItShowsReportsItsScreenPlace) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "held");
    sync();
    Display* d = m_observer->display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    // The holder stands in for a window manager's frame. Its corner at 300, 200 plus the child's
    // final offset of 30, 40 gives 330, 240 on the screen, and the 200 by 100 size makes the far
    // corner 530, 340.
    Window holder = XCreateWindow(d, m_observer->root(), 300, 200, 400, 300, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, holder);
    XReparentWindow(d, window(id), holder, 10, 20);
    XMoveWindow(d, window(id), 30, 40);
    // The moves go out on the observer's connection and the show on the back end's. Without this
    // sync the server could handle the show first, and the window would not have moved before it
    // was shown.
    XSync(d, False);
    m_backend->set_show_state(id, ShowState::Normal, true);
    bool exposed = false;
    // The predicate also takes note of the events it turns down. Waiting ends at the matching
    // Configure event, so the flag is set only if the Expose event came before it.
    auto placed = wait_for(*m_backend, [&](const Event& e) {
        exposed = exposed || (e.kind == EventKind::Expose && e.surface == id);
        return e.kind == EventKind::Configure && e.surface == id && e.rect.left == 330;
    });
    ASSERT_TRUE(placed) << "at " << m_backend->surface_rect(id).left;
    EXPECT_TRUE(exposed);
    EXPECT_EQ(placed->rect, (Rect{330, 240, 530, 340}));
    EXPECT_EQ(m_backend->surface_rect(id), (Rect{330, 240, 530, 340}));
    // The surface goes first, because destroying the holder would destroy the child window inside
    // it as well.
    m_backend->destroy_surface(id);
    XDestroyWindow(d, holder);
    XSync(d, False);
}

TEST_F(X11Backend, DeleteWindowBecomesACloseRequestAndPingsAreAnswered) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "close");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;

    // Selected before the ping is sent, since the server doesn't keep events for a client that had
    // not yet asked for them.
    XSelectInput(o.display(), o.root(), SubstructureNotifyMask);
    // The ping goes ahead of the close request on the same connection, so the back end meets it
    // first. Waiting for the close request therefore also carries the back end past the ping.
    o.send_protocol(w, "_NET_WM_PING", 4242);
    o.send_protocol(w, "WM_DELETE_WINDOW", 4343);
    auto close = wait_for(*m_backend, kind_is(EventKind::CloseRequest));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->surface, id);
    EXPECT_EQ(m_backend->metrics().screen, (Size{1024, 768}));

    // The ping came back to the root, as a window manager expects it.
    bool answered = false;
    // The root also reports maps, moves and other changes to its children, so the whole queue is
    // searched. A proper answer is the same message with its window changed to the root, still
    // carrying the timestamp 4242 and the pinged window.
    ASSERT_TRUE(eventually([&] {
        while (XPending(o.display())) {
            XEvent e;
            XNextEvent(o.display(), &e);
            if (e.type == ClientMessage && e.xclient.window == o.root() &&
                static_cast<Atom>(e.xclient.data.l[0]) == o.atom("_NET_WM_PING"))
                answered =
                    e.xclient.data.l[1] == 4242 && e.xclient.data.l[2] == static_cast<long>(w);
        }
        return answered;
    }));
}

// Asks the window manager to maximise w, as a taskbar or a pager does.
void maximise_from_a_pager(const Observer& o, Window w) {
    // The message names the window but is sent to the root with the redirect mask, which is how it
    // reaches the window manager. Both directions travel in one message, so the window is
    // maximised in a single step.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = o.atom("_NET_WM_STATE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(o.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    e.xclient.data.l[2] = static_cast<long>(o.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    e.xclient.data.l[3] = 2;  // from a pager
    XSendEvent(o.display(), o.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(o.display());
}

// Under a real window manager: reparenting, placement and the show states
// that only a window manager carries out.
TEST(X11BackendManaged, ShowStatesAndGeometryUnderAWindowManager) {
    // This test starts a server of its own, because the show state tests above count on there
    // being no window manager on theirs.
    REQUIRE_PROGRAMS("Xvfb", "openbox");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.start_window_manager(error)) << error;
    // The back end is given no display name when it is opened, so the variable must point at the
    // new server first.
    setenv("DISPLAY", server.display_name().c_str(), 1);
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    Observer o(server.display_name());
    ASSERT_NE(o.display(), nullptr);

    SurfaceParams params;
    params.rect = {0, 0, 320, 200};
    params.default_position = true;
    params.title = "managed";
    SurfaceId id = backend->create_surface(params);
    const Window w = x11::window_of(*backend, id);
    // The property's type is the atom WM_STATE itself. When the window has no such property, as
    // before it is first managed, the result is -1, which is none of the real states.
    auto wm_state = [&] {
        auto v = o.longs(w, o.atom("WM_STATE"), o.atom("WM_STATE"));
        return v.empty() ? -1L : v[0];
    };
    // Both atoms are required, so a window maximised in one direction only doesn't count.
    auto maximized = [&] {
        return o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") &&
               o.has_atom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
    };
    // Configure events for the surface until the condition holds on the last one.
    auto configured = [&](const std::function<bool(const Rect&)>& fits) -> std::optional<Rect> {
        // Reading events here also keeps the back end running, so it can follow what the window
        // manager does while the test waits.
        auto e = wait_for(*backend, [&](const Event& e) {
            return e.kind == EventKind::Configure && e.surface == id && fits(e.rect);
        });
        return e ? std::optional<Rect>(e->rect) : std::nullopt;
    };

    backend->set_show_state(id, ShowState::Normal, true);
    // The surface was created at the top of the screen, so a top above zero shows that the window
    // manager has moved it.
    auto placed = configured([](const Rect& r) { return r.top > 0; });
    ASSERT_TRUE(placed) << "the window manager placed the window below its title bar";
    EXPECT_EQ(placed->width(), 320);
    EXPECT_EQ(placed->height(), 200);
    Window child;
    int x = -1, y = -1;
    // The client's own corner is translated to the root by the server. Inside the window manager's
    // frame its parent-relative position is only a small offset, so the two agree only if the back
    // end reports true screen coordinates.
    XTranslateCoordinates(o.display(), w, o.root(), 0, 0, &x, &y, &child);
    EXPECT_EQ((Point{placed->left, placed->top}), (Point{x, y})) << "screen coordinates";
    EXPECT_TRUE(eventually([&] { return wm_state() == NormalState; }));

    backend->set_show_state(id, ShowState::Maximized, true);
    // The exact size depends on the screen and the decorations, so any width beyond the original
    // 320 will do.
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() > 320; }));
    EXPECT_TRUE(eventually(maximized));

    backend->set_show_state(id, ShowState::Normal, true);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() == 320; }));
    EXPECT_TRUE(eventually([&] { return !maximized(); }));

    backend->set_show_state(id, ShowState::Minimized, false);
    // No back end events are awaited in this step, so the request is flushed explicitly before the
    // observer starts looking for its effect.
    backend->flush();
    EXPECT_TRUE(eventually([&] { return wm_state() == IconicState; }));

    backend->set_show_state(id, ShowState::Normal, true);
    backend->flush();
    EXPECT_TRUE(eventually([&] { return wm_state() == NormalState; }));
    // The state property and the mapping are separate facts on the server, so both are awaited
    // before the next step relies on a visible window.
    EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsViewable; }));

    // Maximised from the desktop, as a taskbar does it; asking for normal undoes it.
    maximise_from_a_pager(o, w);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() > 320; }));
    EXPECT_TRUE(eventually(maximized));
    // The predicate turns down every event, so this only keeps the back end reading until the time
    // is up. Its own last request was already for normal, so it can learn that there is a
    // maximised state to undo only from what the server sends.
    wait_for(
        *backend, [](const Event&) { return false; }, 200);  // the state notices
    backend->set_show_state(id, ShowState::Normal, true);
    EXPECT_TRUE(configured([](const Rect& r) { return r.width() == 320; }));

    backend->set_show_state(id, ShowState::Hidden, false);
    backend->flush();
    // A window manager may either remove the property on withdrawal, which reads as -1, or set it
    // to WithdrawnState, so both are accepted.
    EXPECT_TRUE(eventually([&] { return wm_state() == -1 || wm_state() == WithdrawnState; }));
    EXPECT_TRUE(eventually([&] { return o.attributes(w).map_state == IsUnmapped; }));
}

}  // namespace
}  // namespace x11_backend_test
