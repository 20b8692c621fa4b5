// The X11 back end's metrics following the desktop's font settings: the
// resource database and a settings manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "x11_backend_test.h"

namespace x11_backend_test {
namespace {

// Changes the desktop's font settings from the observer's connection and checks that the back
// end's metrics scale with them. Settings arrive by two routes: the RESOURCE_MANAGER property on
// the root window, and an XSETTINGS manager's property found through a selection. The first test
// opens a new back end for each DPI, while the others keep one running and wait for ScreenChanged
// before reading metrics again. Heights are compared as ratios to a starting height, so no font
// size is fixed here.
TEST_F(X11Backend, MetricsFollowTheXftDpiResource) {
    Observer& o = *m_observer;
    auto metrics_at = [&](const char* dpi) {
        std::string resources = std::string("Xft.dpi:\t") + dpi + "\n";
        XChangeProperty(o.display(), o.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        // The new back end reads over a connection of its own, so the property must have reached
        // the server before it opens.
        XSync(o.display(), False);
        std::string error;
        auto backend = x11::open_x11_backend(error);
        EXPECT_NE(backend, nullptr) << error;
        return backend ? backend->metrics() : Metrics{};
    };
    Metrics normal = metrics_at("96");
    Metrics large = metrics_at("192");
    XDeleteProperty(o.display(), o.root(), XA_RESOURCE_MANAGER);
    XSync(o.display(), False);
    // Also guards the divisions below against a zero height.
    ASSERT_GT(normal.text_height, 8);
    // Pixel heights are whole numbers, so doubling the DPI need not double them exactly: 15 px
    // growing to 29 px gives 1.93, which passes.
    EXPECT_NEAR(static_cast<double>(large.text_height) / normal.text_height, 2.0, 0.3);
    EXPECT_NEAR(static_cast<double>(large.menu_bar_height) / normal.menu_bar_height, 2.0, 0.3);
    EXPECT_GT(normal.menu_bar_height, normal.text_height);
    EXPECT_GE(normal.menu_item_height, normal.menu_bar_height);
    EXPECT_GT(normal.button_width, normal.button_height);
    EXPECT_GT(normal.button_height, normal.text_height);
}
// _XSETTINGS_SETTINGS holding Xft/DPI alone, least significant byte first.
std::string xsettings_dpi(int dpi) {
    // The explicit length keeps the zero bytes; a string built from the bare literal would stop at
    // the first one and be empty.
    std::string d("\0\0\0\0", 4);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(1);                             // serial
    u32(1);                             // one setting
    d += std::string("\0\0\x07\0", 4);  // an integer, its name 7 bytes long
    d += std::string("Xft/DPI\0", 8);   // padded to 4
    u32(0);                             // last change
    // The value is in 1024ths of a DPI: 192 becomes 196608, or 0x00030000, written as the bytes 00
    // 00 03 00.
    u32(static_cast<std::uint32_t>(dpi * 1024));
    return d;
}

// The observer plays the desktop's settings manager: owns the selection,
// writes the settings, and says so on the root window.
TEST_F(X11Backend, MetricsFollowASettingsManagerWhileRunning) {
    Observer& o = *m_observer;
    const int normal = m_backend->metrics().text_height;
    ASSERT_GT(normal, 8);
    ::testing::internal::CaptureStderr();

    Window manager = XCreateSimpleWindow(o.display(), o.root(), 0, 0, 1, 1, 0, 0, 0);
    const Atom settings = o.atom("_XSETTINGS_SETTINGS");
    auto write = [&](const std::string& data) {
        XChangeProperty(o.display(), manager, settings, settings, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        XFlush(o.display());
    };
    // Written before the selection is taken, so the settings are already there when the back end
    // follows the selection to this window.
    write(xsettings_dpi(192));
    XSetSelectionOwner(o.display(), o.atom("_XSETTINGS_S0"), manager, CurrentTime);
    // The back end opened before this manager existed. The MANAGER message on the root window is
    // how a new selection owner makes itself known to clients already running.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = o.root();
    e.xclient.message_type = o.atom("MANAGER");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(o.atom("_XSETTINGS_S0"));
    e.xclient.data.l[2] = static_cast<long>(manager);
    XSendEvent(o.display(), o.root(), False, StructureNotifyMask, &e);
    XFlush(o.display());

    // Takes events up to and including the first ScreenChanged, so each call accounts for one
    // change.
    auto screen_changed = [&](int timeout_ms = 2000) {
        return wait_for(*m_backend, kind_is(EventKind::ScreenChanged), timeout_ms).has_value();
    };
    ASSERT_TRUE(screen_changed()) << "a new manager went unnoticed";
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);

    // The server notifies of a property write even when the bytes are the same, so the back end
    // has to compare before it reports.
    write(xsettings_dpi(192));
    EXPECT_FALSE(screen_changed(300)) << "the same settings again are no change";

    write(xsettings_dpi(144));
    ASSERT_TRUE(screen_changed());
    // The ratio is to the starting height, not to the one at 192: 144 / 96 is 1.5.
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 1.5, 0.3);

    // Garbage from a manager reads as no settings at all.
    write(std::string("\x01\xff\xff\xff\xff\xff\xff\xff\x7f\xff\xff\xff\x00", 13));
    ASSERT_TRUE(screen_changed());
    EXPECT_EQ(m_backend->metrics().text_height, normal);

    // Moves the metrics away from normal again. After the garbage they were already there, so the
    // manager's going would have changed nothing to report.
    write(xsettings_dpi(192));
    ASSERT_TRUE(screen_changed());
    // Destroying the owner window also gives up the selection, as a manager's exit would.
    XDestroyWindow(o.display(), manager);
    XFlush(o.display());
    ASSERT_TRUE(screen_changed()) << "the manager going went unnoticed";
    EXPECT_EQ(m_backend->metrics().text_height, normal);
    // Capture began before the manager appeared, so an X error from reading its destroyed window
    // would show up here.
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << "a manager coming and going is no error";
}

TEST_F(X11Backend, MetricsFollowANewResourceDatabaseWhileRunning) {
    Observer& o = *m_observer;
    const int normal = m_backend->metrics().text_height;
    auto set = [&](const std::string& resources) {
        XChangeProperty(o.display(), o.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        XFlush(o.display());
    };
    set("Xft.dpi:\t192\n");
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    EXPECT_NEAR(static_cast<double>(m_backend->metrics().text_height) / normal, 2.0, 0.3);
    set("Xft.dpi:\t192\nXcursor.size:\t24\n");
    EXPECT_FALSE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged), 300))
        << "a resource the font does not read is no change";
    // With the resource gone, the height must fall back to the one measured at the start, and that
    // counts as a change too.
    XDeleteProperty(o.display(), o.root(), XA_RESOURCE_MANAGER);
    XFlush(o.display());
    ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::ScreenChanged)));
    EXPECT_EQ(m_backend->metrics().text_height, normal);
}

}  // namespace
}  // namespace x11_backend_test
