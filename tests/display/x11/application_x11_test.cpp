// The real quorlin-example on Xvfb with openbox, driven from outside with
// xdotool and read back with xprop, xwininfo and import, as a user's desktop
// would see it: how it starts, and how a run ends by the window and by the menu.
#include "application_x11_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace x11_app_test {
namespace {

// Compares what the application asked for in its window properties with what the window manager
// gave it, then measures CPU use while nothing happens. The idle part comes last, so start-up and
// the first screenshot are not counted in it.
TEST_F(Application, StartsAsOneTitledWindowAtItsDefaultSizeAndIdles) {
    std::string props = m_app.tool("xprop -id " + m_frame);
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Quorlin Example\""), std::string::npos) << props;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"quorlin-example\", \"Quorlin-example\""),
              std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"),
              std::string::npos);
    // The match needs both protocols side by side in this order, so adding one between them or
    // swapping them fails here.
    EXPECT_NE(props.find("WM_DELETE_WINDOW, _NET_WM_PING"), std::string::npos);
    EXPECT_NE(props.find("_NET_WM_ICON(CARDINAL)"), std::string::npos);
    EXPECT_EQ(props.find("program specified location"), std::string::npos)
        << "placement is left to the window manager";
    const int width = number_after(props, "program specified size: ");
    // Searching from the size hint skips any earlier " by " in the dump. With "program specified
    // size: 640 by 480", by is the space after 640, and by + 4 is where 480 starts.
    const std::size_t by = props.find(" by ", props.find("program specified size: "));
    ASSERT_GT(width, 0) << props;
    ASSERT_NE(by, std::string::npos);
    Geometry g = m_app.geometry(m_frame);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.width, width);
    EXPECT_EQ(g.height, std::atoi(props.c_str() + by + 4));
    EXPECT_EQ(m_app.visible_windows().size(), 1u) << "one top-level window at start";
    m_app.screenshot("frame");

    // Nothing to do: no CPU used, no wake-ups that cost any.
    long before = m_app.cpu_ticks();
    pause_ms(2000);
    long after = m_app.cpu_ticks();
    ASSERT_GE(before, 0);
    // One tick of slack allows for a count that was about to turn over when the wait began.
    EXPECT_LE(after - before, 1) << "an idle application spends no CPU";
}

struct CloseCase {
    const char* name;
    enum { CloseButton, AltF4, DestroyedByAnotherClient } how;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the type; without it a
// failure would show the parameter as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationClose : public Application, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ApplicationClose, EndsTheRunWithStatusZero) {
    if (GetParam().how == CloseCase::CloseButton) {
        // openbox draws the close button at the right end of the title bar.
        Geometry frame = m_app.geometry(m_app.parent(m_frame));
        Geometry client = m_app.geometry(m_frame);
        // Without a title bar the height below would be zero or less and the click would miss the
        // button.
        ASSERT_GT(client.y, frame.y) << "the window manager put a title bar above the window";
        // Half the title bar's height down: with the frame at y 100 and the client at 120, the
        // click lands at 110.
        click(frame.x + frame.width - 11, frame.y + (client.y - frame.y) / 2);
    } else if (GetParam().how == CloseCase::AltF4) {
        // The key goes to whichever window has the focus, so the frame must be active before it is
        // typed.
        m_app.tool("xdotool windowactivate --sync " + m_frame);
        key("alt+F4");
    } else {
        // No close request: the window is simply gone.
        m_app.tool("xdotool windowclose " + m_frame);
    }
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << m_app.errors();
    EXPECT_EQ(m_app.errors(), "") << "a close is no error";
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(X11, ApplicationClose,
                         ::testing::Values(CloseCase{"CloseButton", CloseCase::CloseButton},
                                           CloseCase{"AltF4", CloseCase::AltF4},
                                           CloseCase{"DestroyedByAnotherClient",
                                                     CloseCase::DestroyedByAnotherClient}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    bool from_popup;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationExit : public ApplicationMenus, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ApplicationExit, ExitEndsTheRunWithStatusZero) {
    std::string menu;
    if (GetParam().from_popup) {
        Geometry f = m_app.geometry(m_frame);
        click(f.x + f.width / 2, f.y + f.height / 2, 3);
        // A popup that never appears becomes an empty id, so one check below serves both ways of
        // opening.
        menu = m_app.wait_window("_NET_WM_WINDOW_TYPE_POPUP_MENU").value_or("");
    } else {
        menu = open_file_menu();
    }
    ASSERT_FALSE(menu.empty());
    Geometry g = m_app.geometry(menu);
    // Exit is the lower of two items, so three quarters down is its middle: in a menu 40 high, y
    // 30 within the half from 20 to 40.
    click(g.x + g.width / 2, g.y + g.height * 3 / 4);
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << m_app.errors();
}

INSTANTIATE_TEST_SUITE_P(X11, ApplicationExit,
                         ::testing::Values(ExitCase{"FileMenu", false}, ExitCase{"Popup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace x11_app_test
