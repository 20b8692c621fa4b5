// The X11 back end's painting, and what it does when its windows are uncovered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "x11_backend_test.h"

namespace x11_backend_test {
namespace {

// All drawing goes through one begin_paint and end_paint pair, and the result is read back pixel
// by pixel through the observer's own connection. The shapes are kept apart, so each sampled pixel
// belongs to one drawing call or to the plain background.
TEST_F(X11Backend, PaintingReachesTheWindowClippedAndAntialiased) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 240, 120}, 0, "paint");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;
    const Metrics& m = m_backend->metrics();
    EXPECT_FALSE(m.draws_frame);
    Size text = m_backend->measure_text("Quorlin");
    EXPECT_EQ(text.height, m.text_height);
    EXPECT_GT(text.width, m_backend->measure_text("Quo").width);
    EXPECT_EQ(m_backend->measure_text("").width, 0);

    Painter* p = m_backend->begin_paint(id, {0, 0, 240, 120});
    ASSERT_NE(p, nullptr);
    p->fill_rect({0, 0, 240, 120}, colour::Window);
    p->draw_text({10, 10}, "Quorlin", colour::WindowText);
    p->fill_rect({100, 50, 150, 80}, colour::Face);
    p->draw_edge({100, 50, 150, 80}, EdgeStyle::Raised, colour::Face);
    p->draw_edge({160, 20, 190, 40}, EdgeStyle::Line, 0xFF0000);
    m_backend->end_paint(id);
    sync();

    // The measured size, placed where draw_text was told to start, bounds the search, so the text
    // must land where measure_text says it will. Polling is needed because the observer may look
    // before the server has finished drawing.
    const Rect text_box = Rect::from_size({10, 10}, text);
    ASSERT_TRUE(eventually([&] {
        auto px = o.pixels(w, text_box);
        return std::count(px.begin(), px.end(), 0x000000ul) > 0;
    })) << "no text drawn";
    auto px = o.pixels(w, text_box);
    // This count works because the text is black on a white background: a pixel that is neither
    // must be a blend of the two at a glyph's edge.
    auto grey = std::count_if(px.begin(), px.end(),
                              [](unsigned long p) { return p != 0 && p != 0xFFFFFF; });
    EXPECT_GT(grey, 0) << "text edges are antialiased";
    EXPECT_EQ(o.pixel(w, 5, 100), colour::Window);
    // Right and bottom are exclusive: the box {100, 50, 150, 80} ends at pixel 149, 79. The raised
    // edge is two pixels deep there, dark shadow outermost and shadow one pixel further in at 148,
    // 78.
    EXPECT_EQ(o.pixel(w, 100, 50), colour::Light);
    EXPECT_EQ(o.pixel(w, 149, 79), colour::DarkShadow);
    EXPECT_EQ(o.pixel(w, 148, 78), colour::Shadow);
    EXPECT_EQ(o.pixel(w, 125, 65), colour::Face);
    EXPECT_EQ(o.pixel(w, 160, 20), 0xFF0000ul);
    EXPECT_EQ(o.pixel(w, 189, 39), 0xFF0000ul);
    EXPECT_EQ(o.pixel(w, 175, 30), colour::Window) << "a line edge leaves its inside alone";

    // Only the clip handed to begin_paint changes.
    p = m_backend->begin_paint(id, {0, 0, 50, 50});
    ASSERT_NE(p, nullptr);
    // The fill asks for the whole surface on purpose. With a clip of {0, 0, 50, 50}, pixel 49, 49
    // is the last to turn blue and 50, 50 the first to keep its old colour.
    p->fill_rect({0, 0, 240, 120}, 0x0000FF);
    m_backend->end_paint(id);
    sync();
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 49, 49) == 0x0000FFul; }));
    EXPECT_EQ(o.pixel(w, 50, 50), colour::Window);
    EXPECT_EQ(o.pixel(w, 200, 5), colour::Window);
}

// Shows a surface of the role painted green, then lets another client's
// window cover part of it and go away again.
class X11Expose : public X11Backend {
  protected:
    // Returns with the cover gone but without reading the back end's events since, so each test
    // sees for itself how the uncovering is handled. The checks are EXPECT because gtest's ASSERT
    // macros can't be used in a function that returns a value.
    Window green_then_uncovered(SurfaceId id) {
        show(id);
        Window w = window(id);
        Observer& o = *m_observer;
        paint_green(id);
        EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0x00FF00ul; }));

        // Override-redirect keeps a window manager out of the cover's placement. It spans 50 to
        // 110 across and 20 to 60 down, so the pixel sampled at 60, 30 lies well inside it.
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = BlackPixel(o.display(), DefaultScreen(o.display()));
        Window cover =
            XCreateWindow(o.display(), o.root(), 50, 20, 60, 40, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(o.display(), cover);
        XSync(o.display(), False);
        // The cover must be seen in place before it is destroyed, or the later green pixel would
        // prove nothing about restoring.
        EXPECT_TRUE(eventually([&] { return o.pixel(w, 60, 30) == 0x000000ul; }));
        XDestroyWindow(o.display(), cover);
        XSync(o.display(), False);
        return w;
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void paint_green(SurfaceId id) {
        Painter* p = m_backend->begin_paint(id, {0, 0, 200, 100});
        ASSERT_NE(p, nullptr);
        p->fill_rect({0, 0, 200, 100}, 0x00FF00);
        m_backend->end_paint(id);
        sync();
    }
};

TEST_F(X11Expose, ABoxIsRestoredFromItsBackBufferWithoutARepaint) {
    SurfaceId id = make(SurfaceRole::Dialog, {0, 0, 200, 100}, 0, "box");
    Window w = green_then_uncovered(id);
    bool reported = false;
    // Nothing is painted in this loop: reading events and flushing must be enough to bring the
    // green back. The flag is kept across polls, so a single Expose event for the box in any round
    // fails the test.
    EXPECT_TRUE(eventually([&] {
        Event e;
        while (m_backend->next_event(e))
            reported = reported || (e.kind == EventKind::Expose && e.surface == id);
        m_backend->flush();
        return m_observer->pixel(w, 60, 30) == 0x00FF00ul;
    }));
    EXPECT_FALSE(reported) << "the window system was asked to repaint what the back buffer holds";
}

TEST_F(X11Expose, AFrameAsksTheWindowSystemToRepaintWhatWasUncovered) {
    SurfaceId id = make(SurfaceRole::Frame, {0, 0, 200, 100}, 0, "frame");
    Window w = green_then_uncovered(id);
    auto expose = wait_for(*m_backend, kind_is(EventKind::Expose, id));
    ASSERT_TRUE(expose) << "the window system is told to repaint";
    // The cover's rectangle is 50 + 60 = 110 and 20 + 40 = 60 at its far corner. Containment is
    // enough, since the back end may report a larger area.
    EXPECT_TRUE(expose->rect.contains(Rect{50, 20, 110, 60}))
        << expose->rect.left << "," << expose->rect.top;
    paint_green(id);
    EXPECT_TRUE(eventually([&] { return m_observer->pixel(w, 60, 30) == 0x00FF00ul; }));
}

// Resident memory of a process in kB, -1 when unknown.
long resident_kb(pid_t pid) {
    // When the process doesn't exist the file fails to open, the loop never runs and -1 comes
    // back. Otherwise the number follows the six characters of the label, and atol skips the
    // blanks before it and stops at the unit.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(X11Expose, ConfigureNoticesFromOutsideNeverSizeTheBackBufferPastTheScreen) {
    SurfaceId id = make(SurfaceRole::Dialog, {0, 0, 200, 100}, 0, "box");
    show(id);
    Window w = window(id);
    Observer& o = *m_observer;
    auto paint = [&](Rect r, Rgb colour) {
        Painter* p = m_backend->begin_paint(id, r);
        ASSERT_NE(p, nullptr);
        p->fill_rect(r, colour);
        m_backend->end_paint(id);
        sync();
    };
    paint({0, 0, 200, 100}, 0x00FF00);

    // Any client may send one: it moves the box as far as we know, no more.
    XEvent e{};
    // A forged notice: the window's real size doesn't change. The position is believed but the
    // size is not, so the rectangle becomes 50 + 200 = 250 by 60 + 100 = 160.
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = 50;
    e.xconfigure.y = 60;
    e.xconfigure.width = 65535;
    e.xconfigure.height = 65535;
    XSendEvent(o.display(), w, False, StructureNotifyMask, &e);
    XFlush(o.display());
    auto moved = wait_for(*m_backend, kind_is(EventKind::Configure, id));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->rect, (Rect{50, 60, 250, 160}));
    EXPECT_EQ(m_backend->surface_rect(id), (Rect{50, 60, 250, 160}));
    paint({0, 0, 200, 100}, 0x0000FF);
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0x0000FFul; }))
        << "the box no longer paints";

    // Made far larger than the screen by another client: it is that size,
    // its buffer only as large as the screen.
    const long before = resident_kb(s_server->server_pid());
    // This time the window really is resized, so the new size must be reported. The memory reading
    // is taken just before, once the normal buffer has already been painted to.
    XResizeWindow(o.display(), w, 6000, 6000);
    XSync(o.display(), False);
    auto resized = wait_for(*m_backend, [&](const Event& ev) {
        return ev.kind == EventKind::Configure && ev.surface == id && ev.rect.width() == 6000;
    });
    ASSERT_TRUE(resized);
    // Painting the whole area makes the back end use whatever buffer it keeps for this size. The
    // pixel is awaited before memory is read again, so the server has done the work by then.
    paint({0, 0, 6000, 6000}, 0xFF0000);
    EXPECT_TRUE(eventually([&] { return o.pixel(w, 100, 50) == 0xFF0000ul; }));
    const long after = resident_kb(s_server->server_pid());
    ASSERT_GT(before, 0);
    // A 6000 by 6000 buffer is 140 MB; the screen's is 3 MB.
    EXPECT_LT(after - before, 32 * 1024) << "the server grew by " << (after - before) << " kB";
}

}  // namespace
}  // namespace x11_backend_test
