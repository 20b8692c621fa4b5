// The real quorlin-example's access keys under keyboard layouts that are not Latin.
#include <gtest/gtest.h>

#include <string>

#include "application_x11_test.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace x11_app_test {
namespace {

// With a Russian layout before the US one, the Russian active, the keys that
// carry F and N in the US layout type Cyrillic letters; the access keys are
// still theirs. US alone is the same as before.
struct LayoutCase {
    const char* name;
    const char* layouts;  // for setxkbmap -layout
    bool cyrillic;        // the active group types Cyrillic on the F key
};

class ApplicationLayouts : public ::testing::TestWithParam<LayoutCase> {
  protected:
    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("setxkbmap", "xkbcomp");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error)) << error;
        // On every keyboard, as a desktop's keyboard settings do: XTEST types
        // through a keyboard of its own, whose keymap the core one then takes.
        m_app.tool(std::string("sh -c 'for device in $(seq 2 12); do setxkbmap -layout ") +
                   GetParam().layouts + " -print | xkbcomp -w 0 -i $device - $DISPLAY; done'");
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
        m_display = XOpenDisplay(m_app.server().display_name().c_str());
        ASSERT_NE(m_display, nullptr);
        ASSERT_TRUE(m_app.launch(m_app.server().display_name(), error)) << error;
        ASSERT_TRUE(m_app.wait_window(title_property)) << "no window titled Quorlin Example";
    }
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }

    // The physical key that has keysym in some group, pressed in whatever
    // group is active, as a hand on the keyboard presses it.
    void press(KeySym latin, bool with_alt = false) {
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        const KeyCode key = XKeysymToKeycode(m_display, latin);
        ASSERT_NE(key, 0) << "no key for " << XKeysymToString(latin);
        if (with_alt) XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        if (with_alt) XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XSync(m_display, False);
    }

    AppSession m_app;
    Display* m_display = nullptr;
};

TEST_P(ApplicationLayouts, AltFOpensFileAndNOpensTheBox) {
    XkbStateRec state{};
    ASSERT_EQ(XkbGetState(m_display, XkbUseCoreKbd, &state), Success);
    const KeySym typed =
        XkbKeycodeToKeysym(m_display, XKeysymToKeycode(m_display, XK_f), state.group, 0);
    EXPECT_EQ(typed == XK_Cyrillic_a, GetParam().cyrillic)
        << "the F key types " << XKeysymToString(typed) << " in group " << int(state.group);

    press(XK_f, true);
    ASSERT_TRUE(m_app.wait_window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) << "Alt+F opened no File";
    press(XK_n);
    ASSERT_TRUE(m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\""))
        << "N opened no box";
    press(XK_Return);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ApplicationLayouts,
                         ::testing::Values(LayoutCase{"RussianActiveBeforeUS", "ru,us", true},
                                           LayoutCase{"USAlone", "us", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace x11_app_test
