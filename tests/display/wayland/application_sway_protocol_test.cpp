// What the client asks of sway, from its protocol log, and the launcher's
// token its first map is activated with.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "application_wayland_test.h"
#include "compositor.h"
#include "display/wayland/wayland_backend.h"
#include "protocol_log.h"
#include "required.h"

namespace wayland_test {
namespace {

// What the client asked of the compositor, from its protocol log: the box is
// a toplevel whose parent is the frame's, and a menu is a popup that grabs.
TEST(OnSwayProtocol, TheBoxIsAChildOfTheFrameAndTheMenuGrabs) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    std::string error;
    VirtualKeyboard keys;
    App app;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    ASSERT_TRUE(keys.connect(sway.socket_path(), error)) << error;
    const std::string log = sway.runtime_dir() + "/protocol.log";
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland", log));
    auto tree_has = [&](const std::string& text) {
        for (int waited = 0; waited < 5000; waited += 40) {
            if (sway.swaymsg("-t get_tree").find(text) != std::string::npos) return true;
            pause_ms(40);
        }
        return false;
    };
    ASSERT_TRUE(tree_has("\"name\": \"Quorlin Example\""));
    pause_ms(200);
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(keys.tap(key));
        pause_ms(60);
    }
    ASSERT_TRUE(tree_has("\"name\": \"menu demo\""));
    ASSERT_TRUE(keys.tap(KEY_ENTER));
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_DOWN, KEY_ENTER}) {  // File, Exit
        pause_ms(60);
        ASSERT_TRUE(keys.tap(key));
    }
    std::optional<int> status = app.wait_exit(5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The toplevel a title was set on, as "xdg_toplevel@N".
    auto titled = [&](const std::string& title) {
        std::size_t at = text.find(".set_title(\"" + title + "\")");
        if (at == std::string::npos) return std::string();
        std::size_t start = text.rfind("xdg_toplevel@", at);
        return text.substr(start, at - start);
    };
    const std::string frame = titled("Quorlin Example"), box = titled("menu demo");
    ASSERT_FALSE(frame.empty()) << text.substr(0, 2000);
    ASSERT_FALSE(box.empty());
    EXPECT_NE(text.find(box + ".set_parent(" + frame + ")"), std::string::npos);
    EXPECT_NE(text.find(frame + ".set_app_id(\"" QUORLIN_APP_ID "\")"), std::string::npos);
    // The drop-down grabbed with the serial of a key it was given, before
    // its first commit.
    std::size_t grab = text.find(".grab(wl_seat@");
    ASSERT_NE(grab, std::string::npos) << "no popup took a grab";
    const std::string serial =
        text.substr(text.find(", ", grab) + 2, text.find(')', grab) - text.find(", ", grab) - 2);
    EXPECT_NE(text.rfind(".key(" + serial + ", ", grab), std::string::npos)
        << "the grab's serial " << serial << " is no key's";
    const std::string popup =
        text.substr(text.rfind("xdg_popup@", grab), grab - text.rfind("xdg_popup@", grab));
    const std::size_t made = text.rfind(".get_popup(new id " + popup + ",", grab);
    ASSERT_NE(made, std::string::npos);
    // Its wl_surface, from the get_xdg_surface that made the popup's xdg_surface.
    const std::size_t xdg = text.rfind(".get_xdg_surface(new id ", made);
    ASSERT_NE(xdg, std::string::npos);
    const std::size_t wl = text.find("wl_surface@", xdg);
    const std::string surface = text.substr(wl, text.find(')', wl) - wl);
    const std::size_t first_commit = text.find(" -> " + surface + ".commit()", made);
    ASSERT_NE(first_commit, std::string::npos) << surface;
    EXPECT_LT(grab, first_commit) << "the grab came after the popup's first commit";
}

// Started from a launcher with a token, the frame's first map is activated
// with it. The frame opens on a workspace no one looks at, where sway marks
// an activated window urgent (its default for windows out of sight), so the
// compositor itself shows that it took the token.
TEST(OnSwayActivation, TheFirstMapIsActivatedWithTheLaunchersToken) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    sway.add_config("assign [app_id=\"" QUORLIN_APP_ID "\"] workspace 2");
    std::string error;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    TokenSource launcher;
    const std::string token = launcher.token(sway.socket_path());
    ASSERT_FALSE(token.empty()) << "sway gave no activation token";

    App app;
    app.set_environment("XDG_ACTIVATION_TOKEN", token);
    const std::string log = sway.runtime_dir() + "/protocol.log";
    ASSERT_TRUE(app.launch(sway.runtime_dir(), sway.socket_name(), "wayland", log));
    bool urgent = false;
    std::string tree;
    for (int waited = 0; waited < 5000 && !urgent; waited += 40) {
        tree = sway.swaymsg("-t get_workspaces");
        urgent = tree.find("\"urgent\": true") != std::string::npos;
        if (!urgent) pause_ms(40);
    }
    EXPECT_TRUE(urgent) << "sway never saw the frame activated\n" << tree;

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The frame's wl_surface: the one whose toplevel has the title.
    const std::string surface = wayland_test::surface_titled(text, "Quorlin Example");
    ASSERT_FALSE(surface.empty()) << text.substr(0, 2000);
    const std::size_t activate = text.find(".activate(\"" + token + "\", " + surface + ")");
    ASSERT_NE(activate, std::string::npos) << "no activate with the token for " << surface;
    // After the commit that gave the frame its first buffer: mapped.
    const std::size_t attach = text.find(" -> " + surface + ".attach(wl_buffer@");
    ASSERT_NE(attach, std::string::npos);
    EXPECT_LT(attach, activate);
    EXPECT_LT(text.find(" -> " + surface + ".commit()", attach), activate);
    EXPECT_EQ(text.find(".activate(", activate + 1), std::string::npos) << "activated twice";
}

// The back end takes both launch variables as it opens, so a child the
// application starts afterwards cannot report itself with the launcher's.
TEST(OnSwayActivation, OpeningTakesTheLaunchVariablesFromTheEnvironment) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::Sway));
    Compositor sway;
    std::string error;
    ASSERT_TRUE(sway.start(Compositor::Kind::Sway, error)) << error;
    setenv("XDG_RUNTIME_DIR", sway.runtime_dir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway.socket_name().c_str(), 1);
    setenv("XDG_ACTIVATION_TOKEN", "token-from-a-launcher", 1);
    setenv("DESKTOP_STARTUP_ID", "id-from-a-launcher", 1);
    auto backend = display::wayland::open_wayland_backend(error);
    ASSERT_NE(backend, nullptr) << error;
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(std::system("test -z \"${XDG_ACTIVATION_TOKEN+set}${DESKTOP_STARTUP_ID+set}\""), 0)
        << "a child still sees the launcher's token";
}

}  // namespace
}  // namespace wayland_test
