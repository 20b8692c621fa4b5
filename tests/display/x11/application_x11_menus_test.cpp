// The real quorlin-example's menus and its message box.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "application_x11_test.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace x11_app_test {
namespace {

// Text pixels of the default colour in each horizontal half of a window.
std::pair<bool, bool> dark_text_in_halves(AppSession& app, const std::string& id) {
    std::string dump = app.tool("import -window " + id + " txt:-");
    Geometry g = app.geometry(id);
    bool top = false, bottom = false;
    std::istringstream lines(dump);
    int w = 0, h = 0, depth_max = 255;  // the header gives the channel range
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3)
            continue;
        int x, y, r, gr, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &gr, &b) != 5) continue;
        const int dark = depth_max / 6;  // well below GrayText
        if (r < dark && gr < dark && b < dark) (y < g.height / 2 ? top : bottom) = true;
    }
    return {top, bottom};
}

// Whether the pixel at (x, y) of a window is white, as the client area is.
bool white_at(AppSession& app, const std::string& id, int x, int y) {
    const auto c = colour_at(app, id, x, y);
    return c && (*c)[0] == (*c)[3] && (*c)[1] == (*c)[3] && (*c)[2] == (*c)[3];
}

TEST_F(ApplicationMenus, FileMenuShowsNewOverExitBothEnabled) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    EXPECT_TRUE(g.override_redirect);
    // Mapped comes before painted; give the paint a moment.
    std::pair<bool, bool> text;
    for (int i = 0; i < 40 && !(text.first && text.second); ++i) {
        text = dark_text_in_halves(m_app, menu);
        if (!(text.first && text.second)) pause_ms(50);
    }
    EXPECT_TRUE(text.first) << "New is drawn in the enabled colour";
    EXPECT_TRUE(text.second) << "Exit is drawn in the enabled colour";
    m_app.screenshot("file-menu");
    key("Escape");
}

TEST_F(ApplicationMenus, NewOpensTheModalBoxThatEnterCloses) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    click(g.x + g.width / 2, g.y + g.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box) << "no window titled menu demo";
    std::string props = m_app.tool("xprop -id " + *box);
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos);
    char frame_hex[32];
    std::snprintf(frame_hex, sizeof frame_hex, "0x%lx", std::stoul(m_frame));
    EXPECT_NE(props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + frame_hex),
              std::string::npos)
        << props;
    auto [text, button] = dark_text_in_halves(m_app, *box);
    EXPECT_TRUE(text) << "the box shows its text";
    EXPECT_TRUE(button) << "and its OK button";
    m_app.screenshot("message-box");

    // The frame does nothing while the box is up.
    Geometry f = m_app.geometry(m_frame);
    click(f.x + 20, f.y + 8);
    pause_ms(300);
    EXPECT_EQ(m_app.visible_windows().size(), 2u) << "a click on the frame opened something";
    key("Return");
    for (int i = 0; i < 100 && m_app.visible_windows().size() != 1; ++i) pause_ms(50);
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "Enter closes the box";
}

TEST_F(ApplicationMenus, RightClickOpensThePopupAtThePointAndEscapeCloses) {
    Geometry f = m_app.geometry(m_frame);
    const int x = f.x + f.width / 2, y = f.y + f.height / 2;
    click(x, y, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "no context menu";
    Geometry g = m_app.geometry(*popup);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    m_app.screenshot("context-menu");
    key("Escape");
    for (int i = 0; i < 100 && m_app.geometry(*popup).viewable; ++i) pause_ms(50);
    EXPECT_FALSE(m_app.geometry(*popup).viewable) << "Escape dismisses the popup";
    // The frame repaints what the popup uncovered.
    const int ux = x - f.x + g.width / 2, uy = y - f.y + g.height / 2;
    bool white = false;
    for (int i = 0; i < 40 && !(white = white_at(m_app, m_frame, ux, uy)); ++i) pause_ms(50);
    EXPECT_TRUE(white) << "the client area under the popup is not white again";
}

TEST_F(ApplicationMenus, KeysTypedFasterThanTheMenusOpenAreAllTaken) {
    m_app.tool("xdotool key --clearmodifiers --delay 0 F10 Down Down Return");
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Exit was not chosen";
    EXPECT_EQ(*status, 0);
}

TEST_F(ApplicationMenus, TheBoxTakesTheKeyboardBackWhenTheWindowManagerGoes) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    click(g.x + g.width / 2, g.y + g.height / 4);
    auto box = m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"");
    ASSERT_TRUE(box);
    // The pointer rests away from the box, where a focus that follows it
    // would send the keys elsewhere.
    m_app.tool("xdotool mousemove --sync 1 1");
    m_app.server().kill_window_manager();
    pause_ms(500);
    key("Return");
    for (int i = 0; i < 60 && m_app.visible_windows().size() != 1; ++i) pause_ms(50);
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "Enter did not reach the box";
}

TEST_F(ApplicationMenus, ADropDownAnotherClientDestroysEndsTheMenuLoop) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    m_app.tool("xdotool windowclose " + menu);
    pause_ms(300);
    // Were the loop still running with the keyboard grabbed, it would eat
    // Alt+F4; the frame takes it and the run ends.
    key("alt+F4");
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "the menu loop outlived its drop-down";
    EXPECT_EQ(*status, 0);
}

TEST_F(ApplicationMenus, ARightPressInMenuModeOpensTheContextMenuAtOnce) {
    std::string menu = open_file_menu();
    ASSERT_FALSE(menu.empty());
    key("Escape");
    for (int i = 0; i < 100 && m_app.geometry(menu).viewable; ++i) pause_ms(50);
    ASSERT_FALSE(m_app.geometry(menu).viewable) << "Escape put the drop-down away";
    Geometry f = m_app.geometry(m_frame);
    const int x = f.x + f.width / 2, y = f.y + f.height / 2;
    click(x, y, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    ASSERT_TRUE(popup) << "one right press, no context menu";
    Geometry g = m_app.geometry(*popup);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    key("Escape");
}

// Another client sends F10, Down, Return to the frame, as `xdotool key
// --window` does: were they taken as typed, File > New would open the box.
TEST_F(ApplicationMenus, KeysSentByAnotherClientDoNotDriveTheMenus) {
    Display* d = XOpenDisplay(m_app.server().display_name().c_str());
    ASSERT_NE(d, nullptr);
    const Window frame = std::stoul(m_frame);
    for (KeySym sym : {XK_F10, XK_Down, XK_Return}) {
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.window = frame;
            e.xkey.root = DefaultRootWindow(d);
            e.xkey.x = e.xkey.y = 10;
            e.xkey.keycode = XKeysymToKeycode(d, sym);
            e.xkey.same_screen = True;
            XSendEvent(d, frame, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
    }
    XSync(d, False);
    XCloseDisplay(d);
    // A real press after them: once its menu is up, they have been dealt with.
    Geometry f = m_app.geometry(m_frame);
    click(f.x + f.width / 2, f.y + f.height / 2, 3);
    auto popup = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    EXPECT_TRUE(popup) << "the right press opened no context menu";
    for (const std::string& id : m_app.visible_windows())
        EXPECT_EQ(m_app.tool("xprop -id " + id).find("_NET_WM_WINDOW_TYPE_DIALOG"),
                  std::string::npos)
            << "a box opened";
    key("Escape");
}

}  // namespace
}  // namespace x11_app_test
