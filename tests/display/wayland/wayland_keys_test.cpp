// The Wayland back end's real key path: a US keyboard typed on a headless
// sway, through the compositor's keymap, xkbcommon and the kit's table. The
// rows are the ones the X11 back end is typed with on Xvfb.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "backend_events.h"
#include "compositor.h"
#include "display/wayland/wayland_backend.h"
#include "keysym_cases.h"
#include "required.h"

namespace {

using namespace display;
using wayland_test::Compositor;
using wayland_test::VirtualKeyboard;

using test_support::kind_is;
using test_support::wait_for;

TEST(OnSwayKeys, AUsKeyboardsKeysArriveAsTheKitsKeys) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    std::string error;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    setenv("XDG_RUNTIME_DIR", sway.runtime_dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway.socket_name().c_str(), 1);
    // The seat has a keyboard, and so gives focus, once this exists.
    VirtualKeyboard keys;
    ASSERT_TRUE(keys.connect(sway.socket_path(), error, "us")) << error;
    auto backend = wayland::open_wayland_backend(error);
    ASSERT_NE(backend, nullptr) << error;

    SurfaceParams params;
    params.rect = {0, 0, 320, 200};
    params.title = "keys";
    const SurfaceId id = backend->create_surface(params);
    ASSERT_NE(id, 0u);
    backend->set_show_state(id, ShowState::Normal, true);
    // Mapped once it has a buffer: paint whatever it is first asked for.
    ASSERT_TRUE(wait_for(*backend, kind_is(EventKind::Expose))) << "never exposed";
    if (Painter* p = backend->begin_paint(id, backend->surface_rect(id))) {
        p->fill_rect({0, 0, 320, 200}, 0xFFFFFF);
        backend->end_paint(id);
    }
    backend->flush();
    ASSERT_TRUE(wait_for(*backend, kind_is(EventKind::FocusIn))) << "never focused";

    for (const kit_test::PressedKey& k : kit_test::us_keyboard) {
        SCOPED_TRACE(k.keysym);
        ASSERT_TRUE(keys.tap(k.evdev));
        auto press = wait_for(*backend, kind_is(EventKind::KeyPress));
        ASSERT_TRUE(press) << "no press";
        EXPECT_EQ(press->surface, id);
        EXPECT_EQ(press->keysym, xkb_keysym_from_name(k.keysym, XKB_KEYSYM_NO_FLAGS))
            << "the keymap is not the one the rows assume";
        EXPECT_EQ(press->key, k.key);
        // A release with no key and no text says nothing.
        if (k.key) {
            ASSERT_TRUE(wait_for(*backend, kind_is(EventKind::KeyRelease)));
        }
    }
}

}  // namespace
