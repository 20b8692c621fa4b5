// On sway, with the client's side of the protocol logged: what it asked of
// the compositor, and how it ends at the session's end.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "application_wayland_test.h"
#include "protocol_log.h"
#include "session_signals.h"

namespace wayland_test {
namespace {

class OnSwayLogged : public OnSway {
  protected:
    void SetUp() override {
        m_logged = true;
        OnSway::SetUp();
    }
    // The frame's toplevel, as "xdg_toplevel@N", from the title set on it.
    std::string frame_toplevel() const {
        return wayland_test::toplevel_titled(protocol(), "Quorlin Example");
    }
    std::set<std::string> buffer_sizes() const { return wayland_test::buffer_sizes(protocol()); }
    Pacing pacing() const { return wayland_test::pacing(protocol()); }
    std::size_t count(const std::string& what) const {
        return wayland_test::count(protocol(), what);
    }
};

// sway 1.7 keeps a floating window's size when it asks to be maximised: its
// configure answers with the size the window had and no maximised state. The
// refusal is the window system's picture too: the next double-click asks to
// maximise again, not to restore. The frame is never drawn at a size the
// compositor did not give it.
TEST_F(OnSwayLogged, DoubleClickOnOurCaptionAsksToMaximiseAndARefusalLeavesItNormal) {
    const Box caption = our_caption();
    ASSERT_FALSE(caption.empty());
    const Box before = surface();
    const std::string frame = frame_toplevel();
    ASSERT_FALSE(frame.empty());
    const int x = caption.left + 200, y = (caption.top + caption.bottom) / 2;
    struct Step {
        const char* request;
        int maximise, restore;  // how many of each the client has asked for after it
    };
    static constexpr Step steps[] = {{"set_maximized", 1, 0},
                                     {"set_maximized once more, as the first was refused", 2, 0}};
    const std::set<std::string> sizes_before = buffer_sizes();
    ASSERT_FALSE(sizes_before.empty());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_TRUE(m_pointer.move_to(x, y));
        ASSERT_TRUE(m_pointer.click(BTN_LEFT));
        ASSERT_TRUE(m_pointer.click(BTN_LEFT));
        m_pointer.move_to(1275, 1020);
        EXPECT_TRUE(wait_until([&] {
            return count(" -> " + frame + ".set_maximized()") == std::size_t(step.maximise) &&
                   count(" -> " + frame + ".unset_maximized()") == std::size_t(step.restore);
        })) << "asked "
            << count(".set_maximized()") << " to maximise, " << count(".unset_maximized()")
            << " to restore";
        const Box now = surface();
        EXPECT_EQ(now.right - now.left, before.right - before.left);
        EXPECT_EQ(now.bottom - now.top, before.bottom - before.top);
        std::string seen;
        EXPECT_TRUE(painted_at(now, seen)) << seen;
        for (const std::string& size : buffer_sizes())
            EXPECT_TRUE(sizes_before.count(size)) << "a buffer of " << size << " was made";
    }
    ASSERT_TRUE(m_keys.tap(KEY_F4, {KEY_LEFTALT}));
    std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "Alt+F4 left it running";
    EXPECT_EQ(*status, 0);
}

// sway sends no frame done to a window on a workspace not shown: from then
// on the frame commits what it paints once (and once more for each configure
// it answers), the rest waits for the done that comes when it shows again.
TEST_F(OnSwayLogged, CommitsWaitForTheFrameCallbacksDone) {
    const Box before = surface();
    ASSERT_FALSE(before.empty());
    m_sway.swaymsg("workspace 2");
    // Each change of the output's scale lays out and paints everything again.
    for (const char* scale : {"2", "1", "2", "1"}) {
        m_sway.swaymsg(std::string("output HEADLESS-1 scale ") + scale);
        pause_ms(150);
    }
    const std::size_t hidden_end = protocol().size();
    m_sway.swaymsg("workspace 1");
    const Pacing seen = pacing();
    EXPECT_GT(seen.frames, 0u) << "no commit asked for a frame callback";
    EXPECT_EQ(seen.early, 0u) << "commits while a frame callback was pending: " << seen.first_early;
    // Shown again, the painting that waited goes out.
    EXPECT_TRUE(wait_until([&] { return pacing().last_attach > hidden_end; }))
        << "nothing committed after the done";
    // The menu bar along the top, at scale 1 again.
    EXPECT_TRUE(wait_until([&] {
        const Box now = surface();
        const Box bar = find_colour(shot(), 0xF0F0F0, {now.left, now.top, now.right, now.top + 60});
        return bar.right - bar.left > 400;
    })) << "not painted once shown again";
}

// A press on the frame while the box is up hands the focus back to the box:
// the window system raises and focuses it, which on Wayland is an activation
// token for that press and the surface that had it, then the request.
TEST_F(OnSwayLogged, RaisingTheBoxGoesThroughAnActivationToken) {
    ASSERT_NO_FATAL_FAILURE(open_the_box());
    pause_ms(200);
    const std::size_t before = protocol().size();
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 40, area.bottom - 40));
    ASSERT_TRUE(m_pointer.click(BTN_LEFT));
    park_pointer(area);
    std::string asked;
    EXPECT_TRUE(wait_until([&] {
        const std::string text = protocol();
        const std::size_t token = text.find(".get_activation_token(", before);
        if (token == std::string::npos) return false;
        asked = text.substr(token);
        return asked.find(".set_serial(") != std::string::npos &&
               asked.find(".set_surface(") != std::string::npos &&
               asked.find(".activate(\"") != std::string::npos;
    })) << "asked after the press: "
        << asked.substr(0, 2000);
    // sway 1.7 marks a window that asks so urgent, or focuses it.
    EXPECT_TRUE(wait_until([&] {
        const std::string tree = m_sway.swaymsg("-t get_tree");
        const std::size_t box = tree.find("\"name\": \"menu demo\"");
        if (box == std::string::npos) return false;
        const std::size_t start = tree.rfind("\"id\":", box);
        const std::string node = tree.substr(start, box - start + 2000);
        return node.find("\"urgent\": true") != std::string::npos ||
               node.find("\"focused\": true") != std::string::npos;
    })) << m_sway.swaymsg("-t get_tree");
    ASSERT_TRUE(m_keys.tap(KEY_ENTER));
    ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"", false));
}

// The pointer's shape over the frame follows a change of the output's scale
// while the pointer stays where it is: set again from a buffer at the new scale.
TEST_F(OnSwayLogged, ThePointersShapeIsSetAgainAtANewScale) {
    const Box area = client();
    ASSERT_TRUE(m_pointer.move_to(area.left + 60, area.top + 60));
    std::string cursor;  // "wl_surface@N", the shape's surface
    ASSERT_TRUE(wait_until([&] {
        const std::string text = protocol();
        const std::size_t at = text.find(".set_cursor(");
        const std::size_t surface = text.find("wl_surface@", at);
        if (at == std::string::npos || surface == std::string::npos) return false;
        cursor = text.substr(surface, text.find(',', surface) - surface);
        return true;
    })) << "no shape was set for the pointer";
    const std::size_t before = protocol().size();
    m_sway.swaymsg("output HEADLESS-1 scale 2");
    const std::string scaled = " -> " + cursor + ".set_buffer_scale(2)";
    EXPECT_TRUE(wait_until([&] { return protocol().find(scaled, before) != std::string::npos; }))
        << "the shape stayed at the old scale";
}

class OnSwaySignals : public OnSwayLogged, public ::testing::WithParamInterface<SignalCase> {
  protected:
    // The object of `kind` ("xdg_popup@") last made before `end` in the log.
    static std::string last_made(const std::string& log, const std::string& kind, std::size_t end) {
        const std::size_t at = log.rfind("new id " + kind, end);
        if (at == std::string::npos) return {};
        const std::size_t start = at + 7;
        return log.substr(start, log.find_first_of(",)", start) - start);
    }
};

// As in a terminal: the windows hear of the session's end, the display is
// closed cleanly (what is shown is destroyed by us, then the connection
// goes), then the process ends by the signal and says nothing.
TEST_P(OnSwaySignals, EndTheSessionThenEndByTheSignal) {
    const std::string frame = frame_toplevel();
    ASSERT_FALSE(frame.empty());
    std::string open;
    if (GetParam().open != SignalCase::Nothing) {
        for (unsigned key : {KEY_F10, KEY_DOWN}) {
            ASSERT_TRUE(m_keys.tap(key));
            pause_ms(100);
        }
        ASSERT_TRUE(wait_until([&] { return count(".get_popup(") > 0; })) << "no drop-down";
        if (GetParam().open == SignalCase::Box) {
            ASSERT_TRUE(m_keys.tap(KEY_ENTER));
            ASSERT_TRUE(wait_tree("\"name\": \"menu demo\"")) << "no box";
            const std::string log = protocol();
            const std::size_t title = log.rfind(".set_title(\"menu demo\")");
            ASSERT_NE(title, std::string::npos);
            open = log.substr(log.rfind("xdg_toplevel@", title),
                              title - log.rfind("xdg_toplevel@", title));
        } else {
            open = last_made(protocol(), "xdg_popup@", std::string::npos);
        }
        ASSERT_FALSE(open.empty());
    }
    const std::size_t before = protocol().size();
    ASSERT_EQ(::kill(m_app.pid(), GetParam().signal), 0);
    const std::optional<int> status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 128 + GetParam().signal);
    const std::string log = protocol();
    const std::string after = log.substr(std::min(before, log.size()));
    EXPECT_NE(after.find(frame + ".destroy()"), std::string::npos) << after;
    if (!open.empty()) {
        EXPECT_NE(after.find(open + ".destroy()"), std::string::npos) << after;
    }
    // Standard error is the protocol log here: nothing else was written to it.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.empty() || line[0] == '[') << "printed: " << line;
    }
    EXPECT_TRUE(wait_tree("\"app_id\": \"" QUORLIN_APP_ID "\"", false)) << "left on the screen";
}

INSTANTIATE_TEST_SUITE_P(Sway, OnSwaySignals, session_end_signal_cases(), signal_case_name);

}  // namespace
}  // namespace wayland_test
