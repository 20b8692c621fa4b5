// The real quorlin-example on KWin, headless.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application_wayland_test.h"
#include "compositor.h"
#include "protocol_log.h"
#include "required.h"

namespace wayland_test {
namespace {

// KWin offers the fractional scale and the viewport: the frame's buffer has
// the output's pixels at the scale it prefers (in 120ths), and the viewport
// brings it back to the surface's size.
TEST(OnKWinScaled, AtAFractionalScaleTheBufferHasItsPixelsAndTheViewportTheSurfacesSize) {
    REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::KWin));
    for (double scale : {1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        Compositor kwin;
        std::string error;
        ASSERT_TRUE(kwin.start(Compositor::Kind::KWin, error, scale)) << error;
        App app;
        const std::string log = kwin.runtime_dir() + "/protocol.log";
        ASSERT_TRUE(app.launch(kwin.runtime_dir(), kwin.socket_name(), "wayland", log));
        const std::string preferred =
            ".preferred_scale(" + std::to_string(std::lround(scale * 120)) + ")";
        std::string text;
        std::size_t destination = std::string::npos;
        for (int waited = 0; waited < 10000; waited += 50) {
            pause_ms(50);
            std::ifstream in(log);
            text.assign(std::istreambuf_iterator<char>(in), {});
            const std::size_t told = text.find(preferred);
            destination = told == std::string::npos ? told : text.find(".set_destination(", told);
            if (destination != std::string::npos &&
                text.find(".commit()", destination) != text.npos)
                break;
        }
        ASSERT_NE(destination, std::string::npos) << "no viewport set after " << preferred << "\n"
                                                  << text.substr(0, 3000);
        EXPECT_FALSE(app.wait_exit(0)) << app.errors();
        // The frame's surface is the first given a viewport.
        const std::size_t viewport = text.find(".get_viewport(new id wp_viewport@");
        ASSERT_NE(viewport, std::string::npos);
        const std::size_t at = text.find("wl_surface@", viewport);
        const std::string surface = text.substr(at, text.find(')', at) - at);
        int width = 0, height = 0;
        ASSERT_EQ(
            std::sscanf(text.c_str() + destination, ".set_destination(%d, %d)", &width, &height),
            2);
        // The buffer attached for that commit, and the size it was made at.
        const std::size_t attach = text.rfind(" -> " + surface + ".attach(wl_buffer@", destination);
        ASSERT_NE(attach, std::string::npos);
        const std::size_t id = text.find("wl_buffer@", attach);
        const std::string buffer = text.substr(id, text.find(',', id) - id);
        const std::size_t made = text.rfind(".create_buffer(new id " + buffer + ",", attach);
        ASSERT_NE(made, std::string::npos) << buffer;
        int offset = 0, pixels_wide = 0, pixels_high = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + text.find(", ", made) + 2, "%d, %d, %d", &offset,
                              &pixels_wide, &pixels_high),
                  3);
        // The output is 1280x1024 in surface units at every scale (xdg-output
        // says so), and a new frame takes three quarters of it.
        EXPECT_EQ(width, 960) << "at " << scale;
        EXPECT_EQ(height, 768) << "at " << scale;
        EXPECT_NEAR(pixels_wide, width * scale, 1) << width << "x" << height;
        EXPECT_NEAR(pixels_high, height * scale, 1) << width << "x" << height;
        // Not scaled a second time by the compositor.
        const std::size_t buffer_scale = text.find(" -> " + surface + ".set_buffer_scale(", attach);
        ASSERT_LT(buffer_scale, destination);
        const std::string unscaled = " -> " + surface + ".set_buffer_scale(1)";
        EXPECT_EQ(text.compare(buffer_scale, unscaled.size(), unscaled), 0)
            << text.substr(buffer_scale, 60);
        std::printf("at %.2f: %dx%d drawn in %dx%d pixels\n", scale, width, height, pixels_wide,
                    pixels_high);
    }
}

// KWin headless with no decoration plugin, so that decorations are left to
// us and our caption is drawn; its fake input for a pointer and keys, the
// client's protocol logged, and scripts to drive it and to say what it did.
class OnKWin : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS(Compositor::programs(Compositor::Kind::KWin));
        m_kwin.add_config("[org.kde.kdecoration2]\nNoPlugin=true");
        for (const std::string& lines : m_config) m_kwin.add_config(lines);
        if (!m_rules.empty()) m_kwin.add_kwin_rules(m_rules);
        std::string error;
        ASSERT_TRUE(m_kwin.start(Compositor::Kind::KWin, error, m_scale)) << error;
        ASSERT_TRUE(m_input.connect(m_kwin, error)) << error;
        if (m_launch_token) {
            m_token = m_launcher.token(m_kwin.socket_path());
            ASSERT_EQ(m_token.rfind("kwin-", 0), 0u) << "KWin gave no token: " << m_token;
            m_app.set_environment("XDG_ACTIVATION_TOKEN", m_token);
        }
        m_log = m_kwin.runtime_dir() + "/protocol.log";
        ASSERT_TRUE(m_app.launch(m_kwin.runtime_dir(), m_kwin.socket_name(), "wayland", m_log));
        ASSERT_TRUE(wait_until([&] { return !window("Quorlin Example").box.empty(); }))
            << m_kwin.log();
        m_frame = wayland_test::surface_titled(protocol(), "Quorlin Example");
        ASSERT_FALSE(m_frame.empty());
        // Painted, as the size KWin gave it.
        ASSERT_TRUE(wait_until([&] { return !attached().empty(); })) << protocol();
    }

    std::string protocol() const {
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::size_t count(const std::string& what) const {
        return wayland_test::count(protocol(), what);
    }
    // The size of the frame's latest buffer, "WxH".
    std::string attached() const { return wayland_test::attached_size(protocol(), m_frame); }
    // Every configure of the frame's is acked, and the last committed to
    // when `committed`.
    bool answered(bool committed = true) const {
        const std::string text = protocol();
        const std::size_t made = text.find(", " + m_frame + ")", text.find(".get_xdg_surface("));
        const std::size_t id = text.rfind("xdg_surface@", made);
        if (made == std::string::npos || id == std::string::npos) return false;
        const std::string xdg = text.substr(id, made - id);
        const std::size_t ack = text.rfind(" -> " + xdg + ".ack_configure(");
        return ack != std::string::npos &&
               wayland_test::count(text, "] " + xdg + ".configure(") ==
                   wayland_test::count(text, " -> " + xdg + ".ack_configure(") &&
               (!committed || text.find(" -> " + m_frame + ".commit()", ack) != std::string::npos);
    }

    // A window as KWin has it, by its caption: where its frame is and
    // whether it is the active window.
    struct Placed {
        Box box;
        bool active = false;
    };
    Placed window(const std::string& caption) {
        const std::optional<std::string> said = m_kwin.kwin_script(
            "const windows = workspace.clientList();\n"
            "for (let i = 0; i < windows.length; ++i) {\n"
            "    const w = windows[i], g = w.frameGeometry;\n"
            "    if (w.caption == '" +
            caption +
            "')\n"
            "        print('at', g.x, g.y, g.width, g.height, workspace.activeClient == w);\n"
            "}");
        Placed p;
        int x = 0, y = 0, width = 0, height = 0;
        char active[8] = {};
        if (said && std::sscanf(said->c_str(), "at %d %d %d %d %7s", &x, &y, &width, &height,
                                active) == 5) {
            p.box = {x, y, x + width - 1, y + height - 1};
            p.active = std::strcmp(active, "true") == 0;
        }
        return p;
    }
    // Runs `code` on our frame, as `frame` in KWin's script.
    bool on_frame(const std::string& code) {
        return m_kwin
            .kwin_script(
                "const windows = workspace.clientList();\n"
                "for (let i = 0; i < windows.length; ++i) {\n"
                "    const frame = windows[i];\n"
                "    if (frame.caption == 'Quorlin Example') { " +
                code + " }\n}")
            .has_value();
    }
    bool double_click(int x, int y) {
        return m_input.move_to(x, y) && m_input.click(BTN_LEFT) && m_input.click(BTN_LEFT);
    }

    std::vector<std::string> m_config;  // kwinrc lines, for the start
    std::string m_rules;                // KWin's window rules, for the start
    double m_scale = 1.0;
    bool m_launch_token = false;  // started as a launcher would, with a token of KWin's
    Compositor m_kwin;
    KWinInput m_input;
    TokenSource m_launcher;
    std::string m_token;
    std::string m_log;
    std::string m_frame;  // the frame's wl_surface@N
    App m_app;
};

// While the frame is shown, a walk along the menu bar repaints it again and
// again, KWin's output changing its scale has it drawn anew at each, and KWin
// maximising and restoring it sizes it anew; while it is minimised, KWin
// sends no frame done, and only its configures are answered by commits.
// Never a commit while a frame callback is pending, unless it answers a
// configure.
TEST_F(OnKWin, CommitsWaitForTheFrameCallbacksDone) {
    ASSERT_TRUE(m_input.tap(KEY_F10));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m_input.tap(KEY_RIGHT));
        pause_ms(30);
    }
    ASSERT_TRUE(m_input.tap(KEY_ESC));
    ASSERT_TRUE(m_input.tap(KEY_ESC));
    struct Step {
        double scale;        // of the output, or 0: KWin's script on the frame
        const char* code;    // that script
        const char* size;    // of the buffer then
        const char* placed;  // the frame's size in KWin, in the output's units
    };
    // At scale 2 the output is 640x512 and KWin fits the frame to it.
    static constexpr Step shown[] = {
        {2.0, nullptr, "1280x1024", "640x512"},
        {1.5, nullptr, "960x768", "640x512"},
        {1.0, nullptr, "960x768", "960x768"},
        {0, "frame.setMaximize(true, true);", "1280x1024", "1280x1024"},
        {0, "frame.setMaximize(false, false);", "960x768", "960x768"},
    };
    auto take = [&](const Step& step) {
        std::string error;
        if (step.scale) {
            ASSERT_TRUE(m_kwin.kwin_output_scale(step.scale, error)) << error;
        } else {
            ASSERT_TRUE(on_frame(step.code));
        }
        std::string placed;
        EXPECT_TRUE(wait_until([&] {
            const Box frame = window("Quorlin Example").box;
            placed = std::to_string(frame.right - frame.left + 1) + "x" +
                     std::to_string(frame.bottom - frame.top + 1);
            return attached() == step.size && placed == step.placed && answered();
        })) << (step.code ? step.code : "a new scale")
            << " left a buffer of " << attached() << ", in KWin " << placed;
    };
    for (const Step& step : shown) ASSERT_NO_FATAL_FAILURE(take(step));
    ASSERT_TRUE(on_frame("frame.minimized = true;"));
    // Its configure, no longer active, acked.
    ASSERT_TRUE(wait_until([&] { return !window("Quorlin Example").active && answered(false); }));
    const std::size_t hidden = protocol().size();
    for (const Step& step : {shown[3], shown[4]}) ASSERT_NO_FATAL_FAILURE(take(step));
    const std::size_t hidden_end = protocol().size();
    ASSERT_TRUE(on_frame("frame.minimized = false;"));
    const std::string text = protocol();
    const Pacing seen = wayland_test::pacing(text);
    EXPECT_GT(seen.frames, 10u) << "the walk and the sizes asked for few frame callbacks";
    EXPECT_EQ(seen.early, 0u) << "commits while a frame callback was pending: " << seen.first_early;
    const std::string hidden_part = text.substr(hidden, hidden_end - hidden);
    EXPECT_EQ(hidden_part.find(".done("), std::string::npos)
        << "KWin sent a frame done to a minimised window: the wait was not tried";
    const std::size_t commits = wayland_test::count(hidden_part, " -> " + m_frame + ".commit()");
    EXPECT_GE(commits, 2u) << "minimised, the new sizes were not committed";
    EXPECT_LE(commits, wayland_test::count(hidden_part, ".ack_configure("))
        << "minimised, a commit answered no configure: " << hidden_part;
    // Shown again, KWin's done comes, to the frame at the size it was restored to.
    EXPECT_TRUE(wait_until([&] {
        return protocol().find(".done(", hidden_end) != std::string::npos;
    })) << "no frame done once shown again";
    EXPECT_EQ(attached(), "960x768");
}

// KWin takes the activation away and gives it back (its script, as a click
// on another application and back would): each configure is answered by a
// commit, and the frame is drawn again, its caption inactive, then active.
// A configure that changes nothing drawn is answered by a commit too.
TEST_F(OnKWin, ActivationTakenAwayAndGivenBackRedrawsTheFrameEachTime) {
    ASSERT_TRUE(wait_until([&] { return window("Quorlin Example").active && answered(); }))
        << "KWin has it " << (window("Quorlin Example").active ? "active" : "inactive")
        << "; its configures " << (answered() ? "answered" : "not all answered by a commit");
    struct Step {
        const char* code;
        bool active;
    };
    static constexpr Step steps[] = {{"workspace.activeClient = null;", false},
                                     {"workspace.activeClient = frame;", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        const std::size_t before = count(" -> " + m_frame + ".attach(");
        ASSERT_TRUE(step.active ? on_frame(step.code) : m_kwin.kwin_script(step.code).has_value());
        EXPECT_TRUE(wait_until([&] {
            return window("Quorlin Example").active == step.active && answered() &&
                   count(" -> " + m_frame + ".attach(") > before;
        })) << "KWin has it "
            << (window("Quorlin Example").active ? "active" : "inactive") << "; its configures "
            << (answered() ? "answered" : "not all answered by a commit");
    }
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// KWin maximises the frame (its script, as its own shortcut or menu would):
// our buffer takes the output's size, and the window system takes the state,
// so our caption's double-click then asks to restore, and a second one to
// maximise again, which KWin grants each time. Restored, the frame has the
// size it had before.
TEST_F(OnKWin, AMaximiseKWinGrantsIsTheWindowSystemsShowStateAndOurCaptionRestores) {
    struct Step {
        const char* what;
        const char* code;       // in KWin's script on the frame, or a double-click on our caption
        const char* size;       // of the frame's buffer then, and of its frame in KWin
        int maximise, restore;  // how many of each the client has asked for after it
    };
    static constexpr Step steps[] = {
        {"KWin maximises it", "frame.setMaximize(true, true);", "1280x1024", 0, 0},
        {"a double-click on our caption restores it", nullptr, "960x768", 0, 1},
        {"another maximises it again", nullptr, "1280x1024", 1, 1},
        {"KWin restores it", "frame.setMaximize(false, false);", "960x768", 1, 1},
    };
    const std::string toplevel = wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    ASSERT_FALSE(toplevel.empty());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.code) {
            ASSERT_TRUE(on_frame(step.code));
        } else {
            // On our caption, well inside the frame.
            const Box frame = window("Quorlin Example").box;
            ASSERT_TRUE(double_click(frame.left + 200, frame.top + 10));
            ASSERT_TRUE(m_input.move_to(1275, 1020));
        }
        std::string placed;
        EXPECT_TRUE(wait_until([&] {
            const Box frame = window("Quorlin Example").box;
            placed = std::to_string(frame.right - frame.left + 1) + "x" +
                     std::to_string(frame.bottom - frame.top + 1);
            return attached() == step.size && placed == step.size &&
                   count(" -> " + toplevel + ".set_maximized()") == std::size_t(step.maximise) &&
                   count(" -> " + toplevel + ".unset_maximized()") == std::size_t(step.restore);
        })) << "buffer "
            << attached() << ", in KWin " << placed << "; asked " << count(".set_maximized()")
            << " to maximise, " << count(".unset_maximized()") << " to restore";
    }
    EXPECT_EQ(wayland_test::pacing(protocol()).early, 0u);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// A window rule of KWin's forbids maximising the frame: KWin refuses our
// caption's request, and its own script's. The refusal is the window
// system's picture too: each double-click asks to maximise, none to restore,
// and the frame keeps the one size it had.
class OnKWinRuled : public OnKWin {
  protected:
    void SetUp() override {
        m_rules =
            "[General]\ncount=1\nrules=1\n"
            "[1]\nDescription=never maximised\nwmclass=" QUORLIN_APP_ID
            "\nwmclassmatch=1\n"
            "maximizehoriz=false\nmaximizehorizrule=2\nmaximizevert=false\nmaximizevertrule=2";
        OnKWin::SetUp();
    }
};

TEST_F(OnKWinRuled, AMaximiseKWinRefusesLeavesTheFrameNormal) {
    const std::string toplevel = wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    ASSERT_FALSE(toplevel.empty());
    const Box before = window("Quorlin Example").box;
    ASSERT_FALSE(before.empty());
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE(asked);
        ASSERT_TRUE(double_click(before.left + 200, before.top + 10));
        ASSERT_TRUE(m_input.move_to(1275, 1020));
        EXPECT_TRUE(wait_until([&] {
            return count(" -> " + toplevel + ".set_maximized()") == std::size_t(asked);
        })) << "asked "
            << count(".set_maximized()") << " to maximise";
        ASSERT_TRUE(on_frame("frame.setMaximize(true, true);"));
        pause_ms(200);  // a size KWin would give has come by now
        EXPECT_EQ(count(".unset_maximized()"), 0u);
        const Box now = window("Quorlin Example").box;
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
    }
    EXPECT_EQ(wayland_test::buffer_sizes(protocol()), std::set<std::string>{"960x768"});
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

// A press on the frame while the box is up: KWin activates the frame for it
// (the keyboard goes there), grants a token to the surface it has just
// activated, and the box, activated with it, has the keyboard back.
TEST_F(OnKWin, RaisingTheBoxGoesThroughAnActivationTokenKWinHonours) {
    for (unsigned key : {KEY_F10, KEY_DOWN, KEY_ENTER}) {  // File, New
        ASSERT_TRUE(m_input.tap(key));
        pause_ms(60);
    }
    Placed box;
    ASSERT_TRUE(wait_until([&] { return (box = window("menu demo")).active; })) << protocol();
    const std::string box_surface = wayland_test::surface_titled(protocol(), "menu demo");
    ASSERT_FALSE(box_surface.empty());
    const Box frame = window("Quorlin Example").box;
    // Inside the frame's client area, clear of the box.
    const int x = frame.left + 40, y = frame.bottom - 40;
    ASSERT_TRUE(x < box.box.left || x > box.box.right || y < box.box.top || y > box.box.bottom);
    const std::size_t before = protocol().size();
    ASSERT_TRUE(m_input.move_to(x, y));
    ASSERT_TRUE(m_input.click(BTN_LEFT));
    // The surfaces the keyboard entered, in turn, from `from` on.
    std::string after;
    auto keyboard_entered = [&](std::size_t from) {
        std::vector<std::string> surfaces;
        for (std::size_t at = after.find("wl_keyboard@", from); at != std::string::npos;
             at = after.find("wl_keyboard@", at + 1)) {
            const std::size_t end = after.find('\n', at);
            const std::string line = after.substr(at, end - at);
            const std::size_t surface = line.find("wl_surface@");
            if (line.find(".enter(") != std::string::npos && surface != std::string::npos)
                surfaces.push_back(line.substr(surface, line.find(',', surface) - surface));
        }
        return surfaces;
    };
    EXPECT_TRUE(wait_until([&] {
        after = protocol().substr(before);
        const std::size_t activate = after.find(".activate(\"");
        return activate != std::string::npos && !keyboard_entered(activate).empty();
    })) << after.substr(0, 3000);
    // KWin moved the keyboard to the frame for the press, then back to the box.
    const std::size_t token = after.find(".get_activation_token(");
    ASSERT_NE(token, std::string::npos);
    EXPECT_EQ(keyboard_entered(0), (std::vector<std::string>{m_frame, box_surface}))
        << after.substr(0, 3000);
    EXPECT_NE(after.find(".set_surface(" + m_frame + ")", token), std::string::npos);
    EXPECT_NE(after.find(".set_serial(", token), std::string::npos);
    const std::size_t given = after.find(".done(\"", token);
    ASSERT_NE(given, std::string::npos);
    const std::string value = after.substr(given + 7, after.find('"', given + 7) - given - 7);
    EXPECT_EQ(value.rfind("kwin-", 0), 0u) << "KWin did not grant the token: " << value;
    const std::size_t activate = after.find(".activate(\"" + value + "\", " + box_surface + ")");
    EXPECT_NE(activate, std::string::npos) << after.substr(token, 2000);
    EXPECT_EQ(keyboard_entered(activate), std::vector<std::string>{box_surface})
        << "the box had the keyboard back before it asked";
    EXPECT_TRUE(wait_until([&] { return window("menu demo").active; }))
        << "KWin left the frame active";
    ASSERT_TRUE(m_input.tap(KEY_ENTER));  // OK
    EXPECT_TRUE(wait_until([&] { return window("menu demo").box.empty(); }));
}

// Started as a launcher starts it, with a token KWin gave: the frame's first
// map is activated with that token, after the commit that mapped it, and
// KWin has it active. KWin 5.27 activates a new window itself as it maps,
// whatever its focus-stealing prevention (tried at its highest, with another
// program's window active), so the token cannot be what activates it: KWin's
// own log says what it made of the request.
class OnKWinLaunched : public OnKWin {
  protected:
    void SetUp() override {
        m_launch_token = true;
        OnKWin::SetUp();
    }
};

TEST_F(OnKWinLaunched, TheFirstMapIsActivatedWithTheLaunchersToken) {
    std::string text;
    ASSERT_TRUE(wait_until([&] {
        text = protocol();
        return text.find(".activate(") != std::string::npos;
    })) << "no activation asked for: "
        << text.substr(0, 3000);
    const std::size_t activate = text.find(".activate(\"" + m_token + "\", " + m_frame + ")");
    ASSERT_NE(activate, std::string::npos) << "no activate with " << m_token << " for " << m_frame;
    const std::size_t attach = text.find(" -> " + m_frame + ".attach(wl_buffer@");
    ASSERT_NE(attach, std::string::npos);
    EXPECT_LT(text.find(" -> " + m_frame + ".commit()", attach), activate);
    EXPECT_EQ(text.find(".activate(", activate + 1), std::string::npos) << "activated twice";
    EXPECT_TRUE(wait_until([&] { return window("Quorlin Example").active; }));
    // KWin's word on it: the frame's activation, asked for with its token.
    std::string heard;
    EXPECT_TRUE(wait_until([&] {
        const std::string said = m_kwin.log();
        const std::size_t at = said.find("(provided token:  \"" + m_token + "\"");
        if (at == std::string::npos) return false;
        const std::size_t line = said.rfind('\n', at) + 1;
        heard = said.substr(line, said.find('\n', at) - line);
        return true;
    })) << m_kwin.log();
    EXPECT_NE(heard.find("caption=\"Quorlin Example\""), std::string::npos) << heard;
    // It has activated the new window itself as it mapped, which ends the
    // launch and spends the token: the request finds none current.
    EXPECT_NE(heard.find("current token: \"null\""), std::string::npos) << heard;
}

// KWin 5.27 offers no cursor-shape-v1: the arrow over the frame is the
// theme's, set on the pointer's entering at the output's scale, its hot spot
// in surface units. The theme is Adwaita's: 24 pixels with the hot spot at
// (4, 4), 48 with it at (7, 7).
struct ArrowCase {
    double scale;
    unsigned hot;  // the hot spot's x and y, in surface units
};

void PrintTo(const ArrowCase& c, std::ostream* os) {
    *os << "at scale " << c.scale;
}

class OnKWinPointer : public OnKWin, public ::testing::WithParamInterface<ArrowCase> {
  protected:
    void SetUp() override {
        m_scale = GetParam().scale;
        OnKWin::SetUp();
    }
};

TEST_P(OnKWinPointer, TheArrowIsTheThemesAtTheOutputsScale) {
    const Box frame = window("Quorlin Example").box;
    ASSERT_TRUE(m_input.move_to(frame.left + 300, frame.top + 300));
    std::string text;
    std::size_t set = std::string::npos;
    ASSERT_TRUE(wait_until([&] {
        text = protocol();
        set = text.find(".set_cursor(");
        return set != std::string::npos;
    })) << "no shape set for the pointer: "
        << text.substr(0, 3000);
    if (text.find("\"wp_cursor_shape_manager_v1\"") != std::string::npos) {
        EXPECT_NE(text.find(".set_shape("), std::string::npos) << "offered, and not used";
        return;
    }
    const std::size_t enter = text.rfind("wl_pointer@", set);
    ASSERT_NE(enter, std::string::npos);
    unsigned serial = 0, hot_x = 0, hot_y = 0;
    char surface[32] = {};
    ASSERT_EQ(std::sscanf(text.c_str() + text.find(".set_cursor(", set),
                          ".set_cursor(%u, %31[^,], %u, %u)", &serial, surface, &hot_x, &hot_y),
              4)
        << text.substr(set, 80);
    const std::size_t entered = text.rfind(".enter(" + std::to_string(serial) + ", " + m_frame);
    EXPECT_NE(entered, std::string::npos) << "not the serial of the pointer's entering the frame";
    const int scale = static_cast<int>(std::lround(GetParam().scale));
    EXPECT_NE(text.rfind(" -> " + std::string(surface) + ".set_buffer_scale(" +
                             std::to_string(scale) + ")",
                         set),
              std::string::npos);
    const std::string size = wayland_test::attached_size(text, surface);
    EXPECT_EQ(size, std::to_string(24 * scale) + "x" + std::to_string(24 * scale))
        << "not the theme's arrow at its size of 24";
    EXPECT_EQ(hot_x, GetParam().hot);
    EXPECT_EQ(hot_y, GetParam().hot);
}

INSTANTIATE_TEST_SUITE_P(Scales, OnKWinPointer,
                         ::testing::Values(ArrowCase{1.0, 4}, ArrowCase{2.0, 3}),
                         [](const auto& info) { return info.param.scale > 1 ? "Two" : "One"; });

}  // namespace
}  // namespace wayland_test
