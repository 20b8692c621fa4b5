// The X11 back end's monitors and their work areas, as RandR and the window
// manager say them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "x11_backend_test.h"

// After Xlib, whose event macros x11_xlib.h takes away from the tests.
#include <X11/extensions/Xrandr.h>

namespace x11_backend_test {
namespace {

// Two monitors side by side on one wide screen, as `xrandr --setmonitor`
// makes them: the left one holds the screen's output and is primary.
class X11Monitors : public ::testing::Test {
  protected:
    static constexpr Rect left{0, 0, 1280, 1024};
    static constexpr Rect right{1280, 0, 2560, 1024};

    void SetUp() override {
        REQUIRE_PROGRAMS("Xvfb");
        std::string error;
        ASSERT_TRUE(m_server.start(error, "2560x1024x24")) << error;
        m_observer = std::make_unique<Observer>(m_server.display_name());
        ASSERT_NE(m_observer->display(), nullptr);
        Display* d = m_observer->display();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, m_observer->root());
        ASSERT_TRUE(resources && resources->noutput > 0);
        add_monitor("LEFT", left, true, resources->outputs[0]);
        add_monitor("RIGHT", right, false, None);
        XRRFreeScreenResources(resources);
        XSync(d, False);
        setenv("DISPLAY", m_server.display_name().c_str(), 1);
        m_backend = x11::open_x11_backend(error);
        ASSERT_NE(m_backend, nullptr) << error;
    }

    void add_monitor(const char* name, Rect r, bool primary, RROutput output) {
        Display* d = m_observer->display();
        XRRMonitorInfo* m = XRRAllocateMonitor(d, output != None ? 1 : 0);
        m->name = m_observer->atom(name);
        m->primary = primary;
        m->x = r.left;
        m->y = r.top;
        m->width = r.width();
        m->height = r.height();
        m->mwidth = r.width() * 254 / 960;  // 96 dpi
        m->mheight = r.height() * 254 / 960;
        if (output != None) m->outputs[0] = output;
        XRRSetMonitor(d, m_observer->root(), m);
        XRRFreeMonitors(m);
    }

    // The screen made 1280x1024 pixels at this size in millimetres, its
    // output turned off first: the server refuses a screen smaller than it.
    void set_screen_size(int mm_wide, int mm_high) {
        Display* d = m_observer->display();
        const Window root = m_observer->root();
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
        ASSERT_TRUE(resources && resources->ncrtc > 0);
        ASSERT_EQ(XRRSetCrtcConfig(d, resources, resources->crtcs[0], CurrentTime, 0, 0, None,
                                   RR_Rotate_0, nullptr, 0),
                  RRSetConfigSuccess);
        XRRFreeScreenResources(resources);
        XRRSetScreenSize(d, root, 1280, 1024, mm_wide, mm_high);
        XSync(d, False);
    }

    void set_work_areas(const std::vector<long>& values, long desktop) {
        Display* d = m_observer->display();
        XChangeProperty(d, m_observer->root(), m_observer->atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XChangeProperty(d, m_observer->root(), m_observer->atom("_NET_CURRENT_DESKTOP"),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XFlush(d);
    }

    // The monitors, left to right.
    std::vector<Monitor> monitors() const {
        std::vector<Monitor> list = m_backend->monitors();
        std::sort(list.begin(), list.end(),
                  [](const Monitor& a, const Monitor& b) { return a.rect.left < b.rect.left; });
        return list;
    }

    XServer m_server;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<Backend> m_backend;
};

std::string describe(const std::vector<Monitor>& list) {
    std::string out;
    auto rect = [](const Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    for (const Monitor& m : list)
        out += "[" + rect(m.rect) + " work " + rect(m.work_area) + (m.primary ? " primary" : "") +
               "] ";
    return out;
}

TEST_F(X11Monitors, AreTheServersWithTheirShareOfTheWorkArea) {
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 2u) << describe(list);
    EXPECT_EQ(list[0].rect, left);
    EXPECT_EQ(list[1].rect, right);
    EXPECT_TRUE(list[0].primary);
    EXPECT_FALSE(list[1].primary);
    EXPECT_EQ(list[0].work_area, left) << "no window manager has said otherwise";

    // What the window manager sets is read again, and the window system told.
    struct Case {
        const char* name;
        std::vector<long> values;  // four numbers a desktop
        long desktop;
        Rect left_work, right_work;
    };
    const Case cases[] = {
        {"a panel along the top",
         {0, 30, 2560, 994},
         0,
         {0, 30, 1280, 1024},
         {1280, 30, 2560, 1024}},
        {"the second desktop's",
         {0, 30, 2560, 994, 100, 0, 2360, 1024},
         1,
         {100, 0, 1280, 1024},
         {1280, 0, 2460, 1024}},
        {"one that misses the right monitor", {0, 0, 1000, 1024}, 0, {0, 0, 1000, 1024}, right},
        {"a desktop past the list reads the first", {0, 0, 1280, 900}, 5, {0, 0, 1280, 900}, right},
        {"nonsense is no work area", {-5, 0, 70000, 1024}, 0, left, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_work_areas(c.values, c.desktop);
        ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
        list = monitors();
        ASSERT_EQ(list.size(), 2u) << describe(list);
        EXPECT_EQ(list[0].work_area, c.left_work) << describe(list);
        EXPECT_EQ(list[1].work_area, c.right_work) << describe(list);
    }
    // Root properties that say nothing of the work area change nothing.
    XChangeProperty(m_observer->display(), m_observer->root(), m_observer->atom("_NET_CLIENT_LIST"),
                    XA_WINDOW, 32, PropModeReplace, nullptr, 0);
    set_work_areas({0, 0, 1280, 1024, 0, 0, 2560, 1024}, 0);  // the same as the last, for us
    EXPECT_FALSE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300));
}

TEST_F(X11Monitors, MenusKeepToTheMonitorOfTheirAnchor) {
    SurfaceParams frame;
    frame.rect = {1000, 100, 1600, 500};
    frame.title = "across";
    SurfaceId owner = m_backend->create_surface(frame);
    ASSERT_NE(owner, 0u);
    using Side = PopupPlacement::Side;
    auto menu = [&](SurfaceRole role, PopupPlacement placement) {
        SurfaceParams params;
        params.role = role;
        params.owner = owner;
        params.rect = {0, 0, 150, 100};
        params.placement = placement;
        SurfaceId id = m_backend->create_surface(params);
        EXPECT_NE(id, 0u);
        Rect r = m_backend->surface_rect(id);
        EXPECT_TRUE(x11::sync(*m_backend));
        XWindowAttributes a = m_observer->attributes(x11::window_of(*m_backend, id));
        EXPECT_EQ(r, Rect::from_size({a.x, a.y}, {a.width, a.height})) << "where the window is";
        m_backend->destroy_surface(id);
        return r;
    };
    // A context menu at a press 10 px left of the boundary ends at the press.
    PopupPlacement popup;
    popup.anchor = {270, 200, 270, 200};
    popup.x = popup.y = {Side::Start, Side::End, true, true};
    EXPECT_EQ(menu(SurfaceRole::PopupMenu, popup), (Rect{1120, 300, 1270, 400}));
    // Right of the boundary, it grows right on the right monitor.
    popup.anchor = {290, 200, 290, 200};
    EXPECT_EQ(menu(SurfaceRole::PopupMenu, popup), (Rect{1290, 300, 1440, 400}));
    // A drop-down under a title that starts left of the boundary is pushed
    // back onto the left monitor.
    PopupPlacement drop_down;
    drop_down.anchor = {250, 0, 290, 20};
    drop_down.x = {Side::Start, Side::End, false, true};
    drop_down.y = {Side::End, Side::End, true, true};
    EXPECT_EQ(menu(SurfaceRole::DropDownMenu, drop_down), (Rect{1130, 120, 1280, 220}));
}

TEST_F(X11Monitors, AScreenMadeSmallerLeavesTheMonitorsOnIt) {
    ASSERT_EQ(monitors().size(), 2u) << describe(monitors());
    ASSERT_NO_FATAL_FAILURE(set_screen_size(339, 271));
    auto changed = wait_for(*m_backend, [&](const Event& e) {
        return e.kind == EventKind::ScreenChanged &&
               m_backend->metrics().screen == Size{1280, 1024};
    });
    ASSERT_TRUE(changed) << "the screen is " << m_backend->metrics().screen.width;
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, left);
    EXPECT_TRUE(list[0].primary);
}

// Fonts made after a change of the screen's size in millimetres follow its
// new DPI, which Xlib's record of the screen says.
TEST_F(X11Monitors, AScreensNewSizeInMillimetresIsTheNextFontsDpi) {
    const int normal = m_backend->metrics().text_height;
    // Idle once, as after the first paint: RandR is watched from then on.
    display::wait_for_events(*m_backend, 0);
    ASSERT_NO_FATAL_FAILURE(set_screen_size(169, 135));  // 192 DPI
    ASSERT_TRUE(wait_for(*m_backend, [&](const Event& e) {
        return e.kind == EventKind::ScreenChanged &&
               m_backend->metrics().screen == Size{1280, 1024};
    }));
    // A setting of the font's that is not its DPI has it made again.
    const std::string settings = "Xft.antialias:\t0\n";
    XChangeProperty(m_observer->display(), m_observer->root(), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(settings.data()),
                    static_cast<int>(settings.size()));
    XFlush(m_observer->display());
    ASSERT_TRUE(wait_for(*m_backend,
                         [&](const Event& e) {
                             return e.kind == EventKind::ScreenChanged &&
                                    m_backend->metrics().text_height != normal;
                         }))
        << "the font is " << m_backend->metrics().text_height << " px high, as before";
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);
}

// RandR's events are asked for once the first window shows: monitors
// changed before the first paint and after it are both followed.
TEST_F(X11Monitors, AreFollowedBeforeAndAfterTheFirstPaint) {
    ASSERT_EQ(monitors().size(), 2u) << describe(monitors());
    Display* d = m_observer->display();
    XRRDeleteMonitor(d, m_observer->root(), m_observer->atom("RIGHT"));
    XSync(d, False);
    SurfaceParams frame;
    frame.rect = {100, 100, 400, 300};
    frame.title = "first";
    SurfaceId id = m_backend->create_surface(frame);
    m_backend->set_show_state(id, ShowState::Normal, true);
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::Expose, id)));
    // Told with the Expose or after it.
    wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300);
    std::vector<Monitor> list = monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, left);

    add_monitor("RIGHT", right, false, None);
    XSync(d, False);
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    list = monitors();
    ASSERT_EQ(list.size(), 2u) << describe(list);
    EXPECT_EQ(list[1].rect, right);
}

TEST(X11MonitorsWithoutRandr, OneMonitorOfTheWholeScreen) {
    REQUIRE_PROGRAMS("Xvfb");
    XServer server;
    std::string error;
    ASSERT_TRUE(server.start(error, "1024x768x24", {"-extension", "RANDR"})) << error;
    setenv("DISPLAY", server.display_name().c_str(), 1);
    Observer o(server.display_name());
    const long work_area[] = {0, 24, 1024, 744};
    XChangeProperty(o.display(), o.root(), o.atom("_NET_WORKAREA"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(work_area), 4);
    XSync(o.display(), False);
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    std::vector<Monitor> list = backend->monitors();
    ASSERT_EQ(list.size(), 1u) << describe(list);
    EXPECT_EQ(list[0].rect, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(list[0].work_area, (Rect{0, 24, 1024, 768}));
    EXPECT_TRUE(list[0].primary);
}

}  // namespace
}  // namespace x11_backend_test
