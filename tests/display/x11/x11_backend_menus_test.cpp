// The X11 back end's menu windows, and the pointer grab a menu holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "x11_backend_test.h"

namespace x11_backend_test {
namespace {

// Our top-level windows, as _NET_WM_PID names them.
std::vector<Window> ours(const Observer& o) {
    std::vector<Window> found;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(o.display(), o.root(), &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i)
            if (o.longs(children[i], o.atom("_NET_WM_PID"), XA_CARDINAL) ==
                std::vector<long>{getpid()})
                found.push_back(children[i]);
    if (children) XFree(children);
    return found;
}

struct MenuCase {
    SurfaceRole role;
    const char* type;
    Rect rect;
    SurfaceId owner;
};

// An idle with nothing to read: the next menu's window is made now, and
// besides the frames it is the one window of ours, unmapped.
void expect_one_window_made_ahead(Backend& backend, const Observer& o,
                                  const std::vector<Window>& frames) {
    wait_for_events(backend, 0);
    EXPECT_TRUE(x11::sync(backend));
    std::vector<Window> waiting = ours(o);
    for (Window f : frames)
        waiting.erase(std::remove(waiting.begin(), waiting.end(), f), waiting.end());
    ASSERT_EQ(waiting.size(), 1u) << "one window, made ahead of the menu";
    EXPECT_EQ(o.attributes(waiting[0]).map_state, IsUnmapped);
}

// What the menu's window tells a window manager and a taskbar.
void expect_menu_properties(Backend& backend, const Observer& o, Window w, const MenuCase& c) {
    EXPECT_EQ(o.atoms(w, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{static_cast<long>(o.atom(c.type))});
    Window owner = None;
    EXPECT_EQ(XGetTransientForHint(o.display(), w, &owner) != 0, c.owner != 0);
    if (c.owner) {
        EXPECT_EQ(owner, x11::window_of(backend, c.owner));
    }
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(o.display(), w, &hint));
    EXPECT_STREQ(hint.res_name, program_invocation_short_name);
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(o.attributes(w).override_redirect, True);
}

// Shown, the menu hears nothing but its own exposure: no notice of the move
// into place.
void expect_shown_with_only_its_exposure(Backend& backend, const Observer& o, SurfaceId id,
                                         Window w, const Rect& rect) {
    backend.set_show_state(id, ShowState::Normal, false);
    auto first = wait_for(backend, [&](const Event& e) { return e.surface == id; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, EventKind::Expose);
    XWindowAttributes a = o.attributes(w);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(Rect::from_size({a.x, a.y}, {a.width, a.height}), rect);
    EXPECT_EQ(o.pixel(w, 1, 1), colour::Face) << "its background until the first paint";
    EXPECT_FALSE(wait_for(
        backend, [&](const Event& e) { return e.surface == id; }, 50));
}

// Each menu's window is made at an idle before it is needed. Until a menu
// takes it, it never shows and tells the menu nothing; however many menus
// open, there is never more than the one window waiting.
TEST_F(X11Backend, MenusTakeWindowsMadeAheadThatNeverShowBeforehand) {
    Observer& o = *m_observer;
    XSelectInput(o.display(), o.root(), SubstructureNotifyMask);
    XSync(o.display(), False);
    // The maps the server reports, read so far.
    std::vector<Window> mapped;
    auto read_maps = [&] {
        XSync(o.display(), False);
        while (XPending(o.display())) {
            XEvent e;
            XNextEvent(o.display(), &e);
            if (e.type == MapNotify) mapped.push_back(e.xmap.window);
        }
    };

    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 300, 200}, 0, "owner");
    show(frame);
    SurfaceId other = make(SurfaceRole::Frame, {400, 0, 700, 200}, 0, "other");
    // Unlike the menu before it in role, in owner, or in neither.
    const MenuCase cases[] = {
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {40, 50, 140, 130}, frame},
        {SurfaceRole::DropDownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", {10, 20, 250, 60}, frame},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {200, 100, 230, 400}, other},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {200, 100, 230, 400}, 0},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {60, 70, 160, 150}, frame},
        {SurfaceRole::PopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU", {60, 70, 160, 150}, frame},
    };
    std::vector<Window> menus;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NO_FATAL_FAILURE(
            expect_one_window_made_ahead(*m_backend, o, {window(frame), window(other)}));

        SurfaceId id = make(c.role, c.rect, c.owner);
        ASSERT_NE(id, 0u);
        sync();
        Window w = window(id);
        menus.push_back(w);
        ASSERT_NO_FATAL_FAILURE(expect_menu_properties(*m_backend, o, w, c));
        ASSERT_NO_FATAL_FAILURE(expect_shown_with_only_its_exposure(*m_backend, o, id, w, c.rect));
        m_backend->destroy_surface(id);
        sync();
    }
    read_maps();
    std::vector<Window> expected = menus;
    expected.insert(expected.begin(), window(frame));
    EXPECT_EQ(mapped, expected) << "each window mapped once, and only by the surface it became";

    m_backend.reset();
    XSync(o.display(), False);
    EXPECT_TRUE(ours(o).empty()) << "the window made ahead goes with the rest";
}

TEST_F(X11Backend, GrabbedPointerReportsToTheMenuFromAnywhere) {
    SurfaceId frame = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "grab");
    SurfaceId menu = make(SurfaceRole::PopupMenu, {300, 300, 400, 400}, frame);
    show(menu);
    ASSERT_TRUE(m_backend->grab_input(menu));
    Observer& o = *m_observer;
    XWarpPointer(o.display(), None, o.root(), 0, 0, 0, 0, 10, 20);
    XFlush(o.display());
    auto motion = wait_for(*m_backend, [](const Event& e) {
        return e.kind == EventKind::PointerMotion && e.screen_position == Point{10, 20};
    });
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->surface, menu);
    EXPECT_EQ(motion->position, (Point{-290, -280}));
    m_backend->release_input();
    sync();

    // While another client holds the pointer, the grab is refused, not hung.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window other = XCreateWindow(o.display(), o.root(), 0, 0, 10, 10, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(o.display(), other);
    XSync(o.display(), False);
    ASSERT_EQ(XGrabPointer(o.display(), other, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XSync(o.display(), False);
    EXPECT_FALSE(m_backend->grab_input(menu));
    XUngrabPointer(o.display(), CurrentTime);
    XSync(o.display(), False);
    EXPECT_TRUE(m_backend->grab_input(menu));
    m_backend->release_input();
}

}  // namespace
}  // namespace x11_backend_test
