// The X11 back end's colours on a screen with a colormap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "x11_backend_test.h"

namespace x11_backend_test {
namespace {

// An 8-bit PseudoColor screen: colours come from a colormap of 256 entries,
// which other clients may have taken.
class X11IndexedColour : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS("Xvfb");
        std::string error;
        ASSERT_TRUE(m_server.start(error, "640x480x8")) << error;
        m_observer = std::make_unique<Observer>(m_server.display_name());
        ASSERT_NE(m_observer->display(), nullptr);
        Display* d = m_observer->display();
        ASSERT_EQ(DefaultVisual(d, DefaultScreen(d))->c_class, PseudoColor);
        setenv("DISPLAY", m_server.display_name().c_str(), 1);
    }

    // The colour the pixel at (x, y) of a window shows.
    Rgb colour_at(Window w, int x, int y) {
        Display* d = m_observer->display();
        XColor c{};
        c.pixel = m_observer->pixel(w, x, y);
        XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
        return static_cast<Rgb>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
    }

    // A box of the face colour with a line edge, as a menu is painted.
    Window face_box(Backend& backend) {
        SurfaceParams params;
        params.role = SurfaceRole::Dialog;
        params.rect = {10, 10, 210, 110};
        params.title = "face";
        SurfaceId id = backend.create_surface(params);
        backend.set_show_state(id, ShowState::Normal, true);
        EXPECT_TRUE(wait_for(backend, kind_is(EventKind::Expose, id)));
        Painter* p = backend.begin_paint(id, {0, 0, 200, 100});
        EXPECT_NE(p, nullptr);
        if (p) {
            p->fill_rect({0, 0, 200, 100}, colour::Face);
            p->draw_edge({0, 0, 200, 100}, EdgeStyle::Line, colour::Shadow);
        }
        backend.end_paint(id);
        EXPECT_TRUE(x11::sync(backend));
        return x11::window_of(backend, id);
    }

    XServer m_server;
    std::unique_ptr<Observer> m_observer;
};

std::string hex(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", c);
    return text;
}

TEST_F(X11IndexedColour, TheFaceIsItsOwnGreyWhileCellsAreFree) {
    std::string error;
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    Window w = face_box(*backend);
    EXPECT_EQ(hex(colour_at(w, 100, 50)), hex(colour::Face));
    EXPECT_EQ(hex(colour_at(w, 0, 50)), hex(colour::Shadow));
}

TEST_F(X11IndexedColour, AFullColormapGivesTheNearestEntry) {
    // Another client takes every free cell, all red but one light grey.
    Display* d = m_observer->display();
    const Colormap map = DefaultColormap(d, DefaultScreen(d));
    std::vector<unsigned long> cells;
    unsigned long cell = 0;
    while (XAllocColorCells(d, map, False, nullptr, 0, &cell, 1)) cells.push_back(cell);
    ASSERT_GT(cells.size(), 2u);
    std::vector<XColor> values(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        values[i].pixel = cells[i];
        values[i].red = 0xFFFF;
        values[i].green = values[i].blue = 0;
        values[i].flags = DoRed | DoGreen | DoBlue;
    }
    // Nearer the face and the shadow than anything in the server's own cube.
    values[1].red = values[1].green = values[1].blue = 0xEEEE;
    values[2].red = values[2].green = values[2].blue = 0x9E9E;
    XStoreColors(d, map, values.data(), static_cast<int>(values.size()));
    XSync(d, False);

    std::string error;
    auto backend = x11::open_x11_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    ::testing::internal::CaptureStderr();
    Window w = face_box(*backend);
    const Rgb face = colour_at(w, 100, 50);
    const Rgb edge = colour_at(w, 0, 50);
    backend.reset();  // frees only what it allocated: no X error
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(hex(face), "#EEEEEE") << "the nearest grey, not white";
    EXPECT_EQ(hex(edge), "#9E9E9E");
}

}  // namespace
}  // namespace x11_backend_test
