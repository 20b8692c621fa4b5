/*
 * Checks the contrast arithmetic, the palettes built for the colour schemes, and how windows,
 * menus and message boxes react when the desktop's appearance changes or the session ends. The
 * first tests are plain calculation; the later ones open a window on the headless screen and look
 * at the messages it received and the text and fills drawn. While a menu or box is up, the test
 * body is waiting in drain or MessageBoxA, so what happens meanwhile is queued beforehand as
 * script steps. The appearance and the session-end handler are set through free functions and have
 * to be put back after use.
 */
#include "window_system/appearance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../platform/window_system/src/system_colours.h"
#include "menu_owner.h"

namespace {

using window_system::ColourScheme;
using window_system::contrast_ratio;
using window_system::DesktopAppearance;
using window_system::required_contrast;
using window_system::scheme_palette;

// The palette test loops over this list, so a new scheme is only checked once it is added here.
constexpr ColourScheme every_scheme[] = {ColourScheme::Light, ColourScheme::Dark,
                                         ColourScheme::HighContrastLight,
                                         ColourScheme::HighContrastDark};

// Names a scheme for failure messages; the question mark is reached only by a value outside the
// four cases.
const char* scheme_name(ColourScheme s) {
    switch (s) {
        case ColourScheme::Light:
            return "light";
        case ColourScheme::Dark:
            return "dark";
        case ColourScheme::HighContrastLight:
            return "high contrast light";
        case ColourScheme::HighContrastDark:
            return "high contrast dark";
    }
    return "?";
}

// The ratio is (lighter + 0.05) / (darker + 0.05) over relative luminance, so white and black give
// 1.05 / 0.05 = 21 in either order, and a colour against itself gives 1.
TEST(ContrastRatio, MatchesTheWcagFormula) {
    EXPECT_DOUBLE_EQ(contrast_ratio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(0xFFFFFF, 0x000000), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(0x777777, 0x777777), 1.0);
    // Known values: #777 on white is the classic just-too-light grey.
    EXPECT_NEAR(contrast_ratio(0x777777, 0xFFFFFF), 4.48, 0.01);
    // Pins the channel order too: 0x0000FF is blue, with luminance 0.0722, and 1.05 / 0.1222 is
    // 8.59. Read as red it would come to about 4.
    EXPECT_NEAR(contrast_ratio(0x0000FF, 0xFFFFFF), 8.59, 0.01);
}

// The sRGB curve is computed without std::pow; every level of every channel
// against the formula as written with it.
TEST(ContrastRatio, FollowsTheSrgbCurveAtEveryLevel) {
    auto linear = [](unsigned v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Indexed like the shift below, where channel 0 is the low byte, so the order must stay blue,
    // green, red.
    const double weights[] = {0.0722, 0.7152, 0.2126};  // blue, green, red
    for (int channel = 0; channel < 3; ++channel) {
        for (unsigned v = 0; v < 256; ++v) {
            // Black has luminance 0, which leaves the channel's own luminance as the only unknown.
            // Full green gives (0.7152 + 0.05) / 0.05 = 15.304.
            const double expected = (weights[channel] * linear(v) + 0.05) / 0.05;
            const display::Rgb colour = v << (8 * channel);
            // The tolerance scales with the expected value, so it is equally strict for dark and
            // bright levels.
            EXPECT_NEAR(contrast_ratio(colour, 0x000000), expected, expected * 1e-12)
                << "channel " << channel << " level " << v;
        }
    }
}

// Every text on the ground it is drawn on, in every scheme.
TEST(SchemePalettes, TextReadsOnItsGroundInEveryScheme) {
    // Pointers to members let one table of pairs be applied to the palette of each scheme in turn.
    struct Pair {
        const char* name;
        display::Rgb display::Palette::*text;
        display::Rgb display::Palette::*ground;
    };
    using P = display::Palette;
    const Pair pairs[] = {
        {"window text on window", &P::window_text, &P::window},
        {"menu and button text on face", &P::face_text, &P::face},
        {"greyed text on face", &P::gray_text, &P::face},
        {"highlighted text on highlight", &P::highlight_text, &P::highlight},
        {"caption text on the active caption", &P::caption_text, &P::active_caption},
        {"caption text on the inactive caption", &P::caption_text, &P::inactive_caption},
        {"the default button's edge on face", &P::window_text, &P::face},
    };
    for (ColourScheme scheme : every_scheme) {
        const P p = scheme_palette(scheme, std::nullopt);
        for (const Pair& pair : pairs) {
            const double ratio = contrast_ratio(p.*pair.text, p.*pair.ground);
            EXPECT_GE(ratio, required_contrast(scheme))
                << scheme_name(scheme) << ": " << pair.name << " is " << ratio << ":1";
        }
    }
    EXPECT_EQ(required_contrast(ColourScheme::HighContrastDark), 7.0);
    EXPECT_EQ(required_contrast(ColourScheme::Dark), 4.5);
}

// An accent is taken when black or white text on it reaches the scheme's required contrast. Mid
// grey 0x777777 gives about 4.69 with black and 4.48 with white: enough for the 4.5 of Dark, short
// of the 7 of HighContrastDark.
TEST(SchemePalettes, TheAccentBecomesTheHighlightWhereTextOnItReads) {
    struct Case {
        ColourScheme scheme;
        display::Rgb accent;
        bool taken;
        display::Rgb text;  // when taken
    };
    const Case cases[] = {
        {ColourScheme::Light, 0xFFD700, true, 0x000000},  // gold: black text
        {ColourScheme::Light, 0x1A237E, true, 0xFFFFFF},  // navy: white text
        {ColourScheme::Dark, 0xE91E63, true, 0x000000},
        {ColourScheme::Dark, 0x777777, true, 0x000000},  // mid grey still reaches 4.5
        {ColourScheme::HighContrastDark, 0xFFD700, true, 0x000000},
        {ColourScheme::HighContrastDark, 0x777777, false, 0},  // no text reaches 7 on it
        {ColourScheme::HighContrastLight, 0x3F51B5, false, 0},
        {ColourScheme::HighContrastLight, 0x1A237E, true, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const display::Palette plain = scheme_palette(c.scheme, std::nullopt);
        const display::Palette p = scheme_palette(c.scheme, c.accent);
        if (c.taken) {
            EXPECT_EQ(p.highlight, c.accent)
                << scheme_name(c.scheme) << " " << std::hex << c.accent;
            EXPECT_EQ(p.highlight_text, c.text) << scheme_name(c.scheme);
        } else {
            // A refused accent leaves the scheme's own highlight in place.
            EXPECT_EQ(p.highlight, plain.highlight)
                << scheme_name(c.scheme) << " " << std::hex << c.accent;
        }
        EXPECT_GE(contrast_ratio(p.highlight_text, p.highlight), required_contrast(c.scheme));
        // Nothing but the highlight follows the accent.
        display::Palette rest = p;
        // Putting the plain highlight pair back lets one whole-palette comparison cover the
        // remaining colours.
        rest.highlight = plain.highlight;
        rest.highlight_text = plain.highlight_text;
        EXPECT_EQ(rest, plain);
    }
}

class Appearance : public MenuSession {
  protected:
    void TearDown() override {
        // Back to the default appearance, so that a dark scheme set by one test does not carry
        // over into the next.
        window_system::set_desktop_appearance({});
        MenuSession::TearDown();
    }
    static DesktopAppearance dark() {
        DesktopAppearance a;
        a.dark = true;
        return a;
    }
    // Both notices, the colours first, as many times as the scheme changed.
    static void expect_notices(int changes) {
        // The counts run from the start of the test, so callers pass the total so far, not the
        // number since the last check. Each colour notice is then paired by occurrence with the
        // settings notice that must follow it.
        EXPECT_EQ(count(WM_SYSCOLORCHANGE), changes);
        EXPECT_EQ(count(WM_SETTINGCHANGE), changes);
        for (int i = 0; i < changes; ++i)
            EXPECT_LT(index_of(WM_SYSCOLORCHANGE, i), index_of(WM_SETTINGCHANGE, i));
    }
};

TEST_F(Appearance, ASchemeChangeTellsTheWindowAndRepaintsItsFrame) {
    make_owner(true);
    const display::Palette d = scheme_palette(ColourScheme::Dark, std::nullopt);
    window_system::set_desktop_appearance(dark());
    ASSERT_TRUE(drain());
    expect_notices(1);
    EXPECT_EQ(window_system::current_colour_scheme(), ColourScheme::Dark);
    // GetSysColor returns 0xBBGGRR while the palette holds 0xRRGGBB, so red and blue trade places:
    // 0x123456 would be expected as 0x563412.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE),
              (d.face & 0xFF00) | (d.face >> 16) | ((d.face & 0xFF) << 16));
    EXPECT_EQ(colour_of(frame(), "File"), d.face_text);
    const auto& fills = frame()->fills;
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const auto& f) {
        return f.colour == d.window;
    })) << "the client area was not erased in the dark window colour";

    // The same word again changes nothing and says nothing.
    window_system::set_desktop_appearance(dark());
    ASSERT_TRUE(drain());
    // Still one in total: the repeated appearance added no notice.
    expect_notices(1);

    DesktopAppearance contrast = dark();
    contrast.high_contrast = true;
    window_system::set_desktop_appearance(contrast);
    ASSERT_TRUE(drain());
    expect_notices(2);
    auto settings = all(WM_SETTINGCHANGE);
    // The wParam tells the listener what changed: zero for the plain switch to dark,
    // SPI_SETHIGHCONTRAST when high contrast is turned on.
    EXPECT_EQ(settings[0].wparam, 0u);
    EXPECT_EQ(settings[1].wparam, SPI_SETHIGHCONTRAST);
    EXPECT_EQ(colour_of(frame(), "File"),
              scheme_palette(ColourScheme::HighContrastDark, std::nullopt).face_text);
}

// Each change is made at the end of one script step and looked at in the next, which gives the
// open menu its turn to repaint in between.
TEST_F(Appearance, AnOpenDropDownIsRepaintedInTheNewScheme) {
    make_owner(true);
    const display::Palette d = scheme_palette(ColourScheme::Dark, std::nullopt);
    const display::Palette l = scheme_palette(ColourScheme::Light, std::nullopt);
    screen().click(bar_point("File"));
    bool looked = false;
    screen().script([&] {
        ASSERT_TRUE(drop_down());
        EXPECT_EQ(colour_of(drop_down(), "New"), l.face_text);
        window_system::set_desktop_appearance(dark());
    });
    screen().script([&] {
        ASSERT_TRUE(drop_down()) << "the change closed the menu";
        // A failed ASSERT inside a step returns from that lambda only, so the flag, checked after
        // the drain, shows that this step got past its own.
        looked = true;
        EXPECT_EQ(colour_of(drop_down(), "New"), d.face_text);
        EXPECT_EQ(colour_of(drop_down(), "Open"), d.gray_text);
        EXPECT_EQ(colour_of(frame(), "File"), d.highlight_text) << "the bar keeps its highlight";
        const auto& fills = drop_down()->fills;
        EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                                [&](const auto& f) { return f.colour == d.face; }));
        window_system::set_desktop_appearance({});
    });
    screen().script([&] {
        EXPECT_EQ(colour_of(drop_down(), "New"), l.face_text);
        // One Escape closes the drop-down and the second leaves the menu bar, which takes the
        // highlight off File.
        screen().type_key(VK_ESCAPE);
        screen().type_key(VK_ESCAPE);
    });
    EXPECT_TRUE(drain());
    EXPECT_TRUE(looked);
    EXPECT_EQ(screen().pending_steps(), 0u);
    // Two changes: to dark, and back to the default.
    expect_notices(2);
    EXPECT_EQ(colour_of(frame(), "File"), l.face_text);
}

TEST_F(Appearance, AnOpenBoxIsRepaintedInTheNewScheme) {
    HWND owner = make_owner(true);
    const display::Palette d = scheme_palette(ColourScheme::Dark, std::nullopt);
    const display::Palette l = scheme_palette(ColourScheme::Light, std::nullopt);
    bool looked = false;
    HWND box = nullptr;
    // The steps are queued before MessageBoxA is called, because that call does not return until
    // the box is closed. The box's handle is not known outside, so the first step takes it from
    // the active window.
    screen().script([&] {
        box = GetActiveWindow();
        ASSERT_NE(box, owner);
        EXPECT_EQ(screen().find_text(surface_of(box)->id, "Colours")->colour, l.face_text);
        window_system::set_desktop_appearance(dark());
    });
    screen().script([&] {
        ASSERT_TRUE(IsWindow(box)) << "the change closed the box";
        looked = true;
        const auto* s = surface_of(box);
        EXPECT_EQ(screen().find_text(s->id, "Colours")->colour, d.face_text);
        EXPECT_EQ(screen().find_text(s->id, "OK")->colour, d.face_text);
        EXPECT_TRUE(std::any_of(s->fills.begin(), s->fills.end(),
                                [&](const auto& f) { return f.colour == d.face; }));
        // Return presses the OK button, which ends the box and lets MessageBoxA return IDOK.
        screen().type_key(display::key::Return);
    });
    EXPECT_EQ(MessageBoxA(owner, "Colours", "Box", MB_OK), IDOK);
    EXPECT_TRUE(looked);
    // The owner heard it, the box is the system's own.
    EXPECT_EQ(count(WM_SYSCOLORCHANGE), 1);
}

class SessionEnd : public MenuSession {};

// What a session manager's query and end come to, with the File menu open.
TEST_F(SessionEnd, QueryThenEndInTheWindowSystemsOrder) {
    // Runs once for a session end that is called off and once for one that goes ahead. The window
    // gets WM_ENDSESSION both times, with FALSE or TRUE, but the handler runs only for the second.
    for (bool ending : {false, true}) {
        make_owner(true);
        int ended = 0;
        int queried_at = -1, ended_at = -1;
        window_system::set_session_end_handler([&] {
            ++ended;
            // The number of messages received so far serves as a clock: if WM_ENDSESSION sits at
            // index 7, a handler called after it sees a size of at least 8.
            ended_at = static_cast<int>(g_received.size());
        });
        screen().click(bar_point("File"));
        screen().script([&] {
            ASSERT_TRUE(drop_down());
            EXPECT_TRUE(window_system::query_end_session());
            // Splits the record in two: the query must already be below this mark when
            // query_end_session returns, and WM_ENDSESSION must land at or above it.
            queried_at = static_cast<int>(g_received.size());
            window_system::end_session(ending);
        });
        screen().script([&] { screen().type_key(VK_ESCAPE); });
        screen().script([&] { screen().type_key(VK_ESCAPE); });
        drain();
        // The handler captures this pass's locals by reference, so it has to be removed before
        // they go out of scope.
        window_system::set_session_end_handler(nullptr);
        const int query = index_of(WM_QUERYENDSESSION), end = index_of(WM_ENDSESSION);
        ASSERT_GE(query, 0);
        ASSERT_GE(end, 0);
        EXPECT_LT(query, queried_at);
        EXPECT_GE(end, queried_at);
        EXPECT_EQ(all(WM_ENDSESSION)[0].wparam, static_cast<WPARAM>(ending ? TRUE : FALSE));
        EXPECT_EQ(ended, ending ? 1 : 0);
        if (ending) {
            EXPECT_GT(ended_at, end) << "the process ended before the windows heard";
        }
        DestroyWindow(m_owner);
        drain();
        // Cleared after the window is destroyed and the queue drained, so that the next pass's
        // index_of and all find only its own messages.
        g_received.clear();
    }
}

}  // namespace
