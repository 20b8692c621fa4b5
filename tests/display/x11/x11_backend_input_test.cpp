// Input to the X11 back end as a user's keyboard and mouse make it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/keys.h"
#include "keysym_cases.h"
#include "x11_backend_test.h"

// After Xlib, whose event macros x11_xlib.h takes away from the tests.
#include <X11/extensions/XTest.h>

namespace x11_backend_test {
namespace {

struct KeyCase {
    KeySym sym;
    std::vector<KeySym> held;  // pressed before sym, released after
    unsigned key;
    std::string text;
    unsigned modifiers;
};

// Input as a user's keyboard and mouse make it, through XTEST; the server
// sends it to the focus and the pointer's window as it would real input.
class X11Input : public X11Backend {
  protected:
    void SetUp() override {
        X11Backend::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_observer->display(), &event, &error, &major, &minor))
            REQUIRE_INSTALLED("an X server with XTEST");
    }
    void key(KeySym sym, bool press) {
        Display* d = m_observer->display();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, CurrentTime);
        XFlush(d);
    }
    void button(unsigned number, bool press) {
        XTestFakeButtonEvent(m_observer->display(), number, press, CurrentTime);
        XFlush(m_observer->display());
    }
    void move_pointer(int x, int y) {
        XTestFakeMotionEvent(m_observer->display(), -1, x, y, CurrentTime);
        XFlush(m_observer->display());
    }
    // Shows a frame at rect with the keyboard focus and the pointer on it.
    SurfaceId focused_frame(Rect rect) {
        SurfaceId id = make(SurfaceRole::Frame, rect, 0, "input");
        show(id);
        XSetInputFocus(m_observer->display(), window(id), RevertToParent, CurrentTime);
        move_pointer(rect.left + 1, rect.top + 1);
        const Point at{rect.left + 1, rect.top + 1};
        EXPECT_TRUE(wait_for(*m_backend, [&](const Event& e) {
            return e.kind == EventKind::PointerMotion && e.screen_position == at;
        })) << "the pointer never came";
        return id;
    }
    // Types the case's key with its held keys around it, and reads what
    // arrives at surface id.
    void type_and_expect(const KeyCase& c, SurfaceId id) {
        const std::vector<unsigned> held_keys = {0, key::Shift, key::Control, key::Menu};
        for (KeySym h : c.held) key(h, true);
        key(c.sym, true);
        key(c.sym, false);
        for (KeySym h : c.held) key(h, false);
        // The held keys arrive as presses of their own first.
        std::vector<Event> presses;
        while (presses.size() < c.held.size() + 1) {
            auto press = wait_for(*m_backend, kind_is(EventKind::KeyPress));
            ASSERT_TRUE(press) << "after " << presses.size() << " presses";
            presses.push_back(*press);
        }
        for (std::size_t i = 0; i < c.held.size(); ++i)
            EXPECT_NE(std::find(held_keys.begin(), held_keys.end(), presses[i].key),
                      held_keys.end())
                << presses[i].key;
        const Event& press = presses.back();
        EXPECT_EQ(press.surface, id);
        EXPECT_EQ(press.key, c.key);
        EXPECT_EQ(press.text, c.text);
        EXPECT_EQ(press.modifiers, c.modifiers);
        EXPECT_FALSE(press.repeat);
        auto release = wait_for(*m_backend, kind_is(EventKind::KeyRelease));
        ASSERT_TRUE(release);
        EXPECT_EQ(release->key, c.key);
        for (std::size_t i = 0; i < c.held.size(); ++i)
            ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::KeyRelease)));
    }
};

TEST_F(X11Input, KeysAndButtonsArriveTranslated) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    const KeyCase cases[] = {
        {XK_a, {}, 'A', "a", 0},
        {XK_a, {XK_Shift_L}, 'A', "A", modifier::Shift},
        {XK_a, {XK_Control_L}, 'A', "\x01", modifier::Control},
        {XK_f, {XK_Alt_L}, 'F', "f", modifier::Alt},
        {XK_F10, {}, key::F10, "", 0},
        {XK_Return, {}, key::Return, "\r", 0},
        {XK_Escape, {}, key::Escape, "\x1b", 0},
        {XK_Down, {}, key::Down, "", 0},
        {XK_Alt_L, {}, key::Menu, "", 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.sym));
        ASSERT_NO_FATAL_FAILURE(type_and_expect(c, id));
    }

    // A key held down repeats, as the server's auto-repeat makes it; a new
    // press after the release is not a repeat.
    Display* d = m_observer->display();
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 30);
    key(XK_Down, true);
    std::vector<bool> repeats;
    while (auto e = wait_for(*m_backend, kind_is(EventKind::KeyPress), 1000)) {
        repeats.push_back(e->repeat);
        if (repeats.size() == 3) break;
    }
    key(XK_Down, false);
    XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 660, 40);
    XFlush(d);
    key(XK_Down, true);
    key(XK_Down, false);
    std::optional<Event> again;
    while (auto e = wait_for(*m_backend, kind_is(EventKind::KeyPress), 500)) again = e;
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, true}));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->repeat) << "a press after a release";

    move_pointer(101, 101);
    button(Button4, true);  // the wheel is not a button here
    button(Button4, false);
    move_pointer(130, 140);
    button(Button3, true);
    auto press = wait_for(*m_backend, kind_is(EventKind::ButtonPress));
    ASSERT_TRUE(press);
    EXPECT_EQ(press->button, Button::Right);
    EXPECT_EQ(press->position, (Point{30, 40}));
    EXPECT_EQ(press->screen_position, (Point{130, 140}));
    button(Button3, false);
    auto release = wait_for(*m_backend, kind_is(EventKind::ButtonRelease));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->button, Button::Right);
    EXPECT_NE(release->modifiers & modifier::RightButton, 0u) << "the state before the release";
}

// Every key of a US keyboard, typed on the server, arrives as the key the
// Wayland back end reports for it too (the same rows run there).
TEST_F(X11Input, AUsKeyboardsKeysArriveAsTheKitsKeys) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    Display* d = m_observer->display();
    for (const kit_test::PressedKey& k : kit_test::us_keyboard) {
        SCOPED_TRACE(k.keysym);
        // Xvfb's keymap is xkeyboard-config's evdev one: X key codes are evdev's plus 8.
        const auto code = static_cast<unsigned>(k.evdev + 8);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
        auto press = wait_for(*m_backend, kind_is(EventKind::KeyPress));
        ASSERT_TRUE(press) << "no press";
        EXPECT_EQ(press->surface, id);
        EXPECT_EQ(press->keysym, static_cast<std::uint32_t>(XStringToKeysym(k.keysym)))
            << "the server's keymap is not the one the rows assume";
        EXPECT_EQ(press->key, k.key);
        // A release with no key and no text says nothing.
        if (k.key) {
            ASSERT_TRUE(wait_for(*m_backend, kind_is(EventKind::KeyRelease)));
        }
    }
}

// Any client can send input events to our windows; only the server's own
// (real devices and XTEST) count.
TEST_F(X11Input, InputSentByAnotherClientIsIgnored) {
    SurfaceId id = focused_frame({100, 100, 300, 200});
    Window w = window(id);
    Display* d = m_observer->display();
    auto send = [&](int type, long mask, auto fill) {
        XEvent e{};
        e.type = type;
        e.xany.window = w;
        fill(e);
        XSendEvent(d, w, False, mask, &e);
    };
    auto key_fields = [&](XEvent& e) {
        e.xkey.root = m_observer->root();
        e.xkey.x = e.xkey.y = 5;
        e.xkey.keycode = XKeysymToKeycode(d, XK_F10);
        e.xkey.same_screen = True;
    };
    auto button_fields = [&](XEvent& e) {
        e.xbutton.root = m_observer->root();
        e.xbutton.x = e.xbutton.y = 20;
        e.xbutton.button = Button3;
        e.xbutton.same_screen = True;
    };
    auto motion_fields = [&](XEvent& e) {
        e.xmotion.root = m_observer->root();
        e.xmotion.x = e.xmotion.y = 30;
        e.xmotion.same_screen = True;
    };
    send(x11::xevent::key_press, KeyPressMask, key_fields);
    send(x11::xevent::key_release, KeyReleaseMask, key_fields);
    send(x11::xevent::button_press, ButtonPressMask, button_fields);
    send(x11::xevent::button_release, ButtonReleaseMask, button_fields);
    send(MotionNotify, PointerMotionMask, motion_fields);
    XSync(d, False);
    key(XK_Escape, true);
    key(XK_Escape, false);

    auto input = wait_for(*m_backend, [](const Event& e) {
        return e.kind == EventKind::KeyPress || e.kind == EventKind::KeyRelease ||
               e.kind == EventKind::ButtonPress || e.kind == EventKind::ButtonRelease ||
               e.kind == EventKind::PointerMotion;
    });
    ASSERT_TRUE(input) << "the real key never came";
    EXPECT_EQ(input->kind, EventKind::KeyPress);
    EXPECT_EQ(input->key, key::Escape) << "the sent events came first";
}

}  // namespace
}  // namespace x11_backend_test
