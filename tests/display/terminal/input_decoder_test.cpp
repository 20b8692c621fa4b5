/*
 * Feeds byte sequences to the input decoder and compares the resulting events, written as short
 * strings, with a table of expectations. Each table row runs twice, once in a single feed and once
 * a byte at a time, so a sequence must decode alike however it is split. Rows can also let the
 * wait for more bytes run out, which settles input that is ambiguous or cut off. Separate tests
 * cover what the strings leave out: releases of keys, held buttons in the modifiers, and sequences
 * supplied to the constructor.
 */
#include "input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/keys.h"

namespace display::terminal {
namespace {

// One line per event a test cares about; releases are checked separately.
std::string describe(const Event& e) {
    // Held mouse buttons are also carried in the modifiers but are not printed, so the table
    // cannot notice them.
    auto mods = [&] {
        std::string m;
        if (e.modifiers & modifier::Shift) m += "+S";
        if (e.modifiers & modifier::Control) m += "+C";
        if (e.modifiers & modifier::Alt) m += "+A";
        return m;
    };
    // Indexed by the button's numeric value, which therefore has to stay within 0 to 3.
    static constexpr const char* buttons[] = {"-", "L", "M", "R"};
    auto at = [&] {
        return std::to_string(e.screen_position.x) + "," + std::to_string(e.screen_position.y);
    };
    switch (e.kind) {
        case EventKind::KeyPress: {
            char code[8];
            // Two hex digits at least, so a character without a key code shows as 00: an
            // exclamation mark gives key 00 '!', while F10 gives key 79.
            std::snprintf(code, sizeof code, "%02X", e.key);
            return "key " + std::string(code) + mods() +
                   (e.text.empty() ? "" : " '" + e.text + "'");
        }
        case EventKind::ButtonPress:
            return std::string("press ") + buttons[int(e.button)] + " " + at() + mods();
        case EventKind::ButtonRelease:
            // Modifiers are left out for releases and motion, so a row says nothing about them
            // there.
            return std::string("release ") + buttons[int(e.button)] + " " + at();
        case EventKind::PointerMotion:
            return "motion " + at();
        default:
            return "other";
    }
}

// The decoder is passed by reference and keeps unfinished input between calls, which lets a caller
// feed one sequence over several calls. Resolving happens after the feed, so it acts only on what
// the bytes left waiting.
std::vector<std::string> decode(InputDecoder& d, const std::string& bytes, bool resolve) {
    std::vector<Event> events;
    d.feed(bytes, events);
    if (resolve) d.resolve_pending(events);
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.kind != EventKind::KeyRelease) out.push_back(describe(e));
    return out;
}

// Column 95 becomes byte 127 and column 223 becomes 255, the largest a byte can hold. Column 224
// would need 256, so the table spells out that row's bytes by hand, with a zero in the column's
// place.
std::string x10(int code, int column, int row) {
    // Positions are 1-based and offset by 32, one byte each.
    return std::string("\x1b[M") + char(code + 32) + char(column + 32) + char(row + 32);
}

// An empty expected list means that no event came out, either because the input was dropped or
// because it is still waiting; the last field tells these apart.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
    bool resolve = false;  // the wait for more bytes runs out afterwards
};

// Some literals are split after an escape byte because a hex escape takes in every hex digit that
// follows, so a joined f would become part of the number. Rows about dropped input often end in an
// ordinary letter: its event shows that the decoder recovered and did not swallow what came next.
// In the SGR modifier row, 20 is 16 for Control plus 4 for Shift, leaving button 0, the left one.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"letter", "a", {"key 41 'a'"}},
        {"capital", "A", {"key 41+S 'A'"}},
        {"digit_and_symbol", "7!", {"key 37 '7'", "key 00 '!'"}},
        {"utf8_text", "\xc3\xa9", {"key 00 '\xc3\xa9'"}},
        {"enter_tab_backspace", "\r\t\x7f", {"key 0D", "key 09", "key 08"}},
        {"control_letter", "\x01\x1a", {"key 41+C", "key 5A+C"}},
        {"space", " ", {"key 20 ' '"}},
        {"f10_vt", "\x1b[21~", {"key 79"}},
        {"f1_ss3", "\x1bOP", {"key 70"}},
        {"f1_vt", "\x1b[11~", {"key 70"}},
        {"f12", "\x1b[24~", {"key 7B"}},
        {"linux_console_f1", "\x1b[[A", {"key 70"}},
        {"alt_f4_xterm", "\x1b[1;3S", {"key 73+A"}},
        {"alt_f4_escape_prefix", "\x1b\x1bOS", {"key 73+A"}},
        {"shift_f10", "\x1b[21;2~", {"key 79+S"}},
        {"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {"key 26", "key 28", "key 27", "key 25"}},
        {"arrows_ss3", "\x1bOA\x1bOD", {"key 26", "key 25"}},
        {"control_right", "\x1b[1;5C", {"key 27+C"}},
        {"home_end_forms",
         "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {"key 24", "key 23", "key 24", "key 23", "key 24", "key 23", "key 24", "key 23"}},
        {"page_insert_delete",
         "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
         {"key 21", "key 22", "key 2D", "key 2E"}},
        {"shift_tab", "\x1b[Z", {"key 09+S"}},
        {"alt_letter",
         "\x1b"
         "f",
         {"key 46+A 'f'"}},
        {"alt_capital",
         "\x1b"
         "F",
         {"key 46+S+A 'F'"}},
        {"lone_escape_after_wait", "\x1b", {"key 1B"}, true},
        {"lone_escape_waits", "\x1b", {}},
        {"two_escapes", "\x1b\x1b", {"key 1B", "key 1B"}, true},
        {"escape_before_plain_escape_key",
         "\x1b\x1b"
         "f",
         {"key 1B", "key 46+A 'f'"}},
        {"cut_off_csi_dropped", "\x1b[1;", {}, true},
        {"alt_shift_o_after_wait", "\x1bO", {"key 4F+S+A"}, true},
        {"kitty_escape", "\x1b[27u", {"key 1B"}},
        // Mouse, SGR form: 1-based in, 0-based out.
        {"sgr_column_1", "\x1b[<0;1;1M", {"press L 0,0"}},
        {"sgr_column_95", "\x1b[<0;95;3M", {"press L 94,2"}},
        {"sgr_column_96", "\x1b[<0;96;3M", {"press L 95,2"}},
        {"sgr_column_222", "\x1b[<0;222;3M", {"press L 221,2"}},
        {"sgr_column_223", "\x1b[<0;223;3M", {"press L 222,2"}},
        {"sgr_column_224", "\x1b[<0;224;3M", {"press L 223,2"}},
        {"sgr_release", "\x1b[<2;5;6M\x1b[<2;5;6m", {"press R 4,5", "release R 4,5"}},
        {"sgr_drag",
         "\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<0;3;2m",
         {"press L 1,1", "motion 2,1", "release L 2,1"}},
        {"sgr_modifiers", "\x1b[<20;4;4M", {"press L 3,3+S+C"}},
        {"sgr_wheel_ignored", "\x1b[<64;1;1M\x1b[<65;1;1M", {}},
        {"sgr_zero_column_dropped", "\x1b[<0;0;3M", {}},
        {"sgr_huge_column_dropped", "\x1b[<0;99999999;3Ma", {"key 41 'a'"}},
        {"sgr_wrong_count_dropped", "\x1b[<0;3Mb", {"key 42 'b'"}},
        // Mouse, the old form: one byte per position, no corruption past 95 or 223.
        {"x10_column_1", x10(0, 1, 1), {"press L 0,0"}},
        {"x10_column_95", x10(0, 95, 1), {"press L 94,0"}},
        {"x10_column_96", x10(0, 96, 1), {"press L 95,0"}},
        {"x10_column_222", x10(0, 222, 1), {"press L 221,0"}},
        {"x10_column_223", x10(0, 223, 4), {"press L 222,3"}},
        {"x10_column_224_unencodable", std::string("\x1b[M ") + '\0' + "!q", {"key 51 'q'"}},
        {"x10_release_names_held_button",
         x10(2, 10, 10) + x10(3, 10, 10),
         {"press R 9,9", "release R 9,9"}},
        {"x10_motion", x10(32, 7, 8), {"motion 6,7"}},
        // Truncated and garbage.
        {"x10_cut_by_escape", "\x1b[M !\x1b[B", {"key 28"}},
        {"sgr_cut_by_escape", "\x1b[<0;12\x1b[A", {"key 26"}},
        {"sgr_cut_off_at_end", "\x1b[<0;12;", {}, true},
        {"x10_cut_off_at_end", "\x1b[M !", {}, true},
        {"unknown_csi_dropped", "\x1b[?1;2cz", {"key 5A 'z'"}},
        {"csi_with_intermediate_dropped", "\x1b[1 qz", {"key 5A 'z'"}},
        {"too_many_parameters_dropped", "\x1b[1;2;3;4;5;6Az", {"key 5A 'z'"}},
        {"overflowing_number_dropped", "\x1b[99999999999999~z", {"key 5A 'z'"}},
        {"endless_csi_dropped", "\x1b[" + std::string(200, '1') + "~z", {"key 5A 'z'"}},
        {"csi_broken_by_control", "\x1b[12\x01", {"key 41+C"}},
        {"invalid_utf8_dropped", "\xff\xc0\x80z", {"key 5A 'z'"}},
        {"cut_utf8_dropped_after_wait", "\xe2\x94", {}, true},
        {"stray_continuation_dropped",
         "\x80\xbf"
         "z",
         {"key 5A 'z'"}},
    };
    return table;
}

class DecoderTable : public testing::TestWithParam<Case> {};

TEST_P(DecoderTable, DecodesWholeInput) {
    InputDecoder d;
    EXPECT_EQ(decode(d, GetParam().bytes, GetParam().resolve), GetParam().expected);
    // Checked only when the wait has run out, as a row such as the lone escape without it rightly
    // leaves a byte pending.
    if (GetParam().resolve) {
        EXPECT_FALSE(d.has_pending());
    }
}

// A terminal may split anything anywhere; the result must not depend on it.
TEST_P(DecoderTable, DecodesSameByteByByte) {
    // One decoder serves the whole loop, since the partial sequence lives in it between bytes.
    InputDecoder d;
    std::vector<std::string> got;
    for (char c : GetParam().bytes) {
        auto part = decode(d, std::string(1, c), false);
        got.insert(got.end(), part.begin(), part.end());
    }
    // Resolving waits until the last byte is in. Done after each byte, it would turn the escape
    // that begins an arrow key into a press of Escape. The empty feed adds nothing and only gives
    // access to the resolve step.
    if (GetParam().resolve) {
        auto rest = decode(d, "", true);
        got.insert(got.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(got, GetParam().expected);
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, DecoderTable, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputDecoder, EveryKeyPressIsFollowedByItsRelease) {
    InputDecoder d;
    std::vector<Event> events;
    d.feed(
        "a\x1b[21~\x1b"
        "f",
        events);
    // Three keys make six events. Stopping here on another count keeps the i + 1 below within the
    // list.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].kind, EventKind::KeyPress);
        EXPECT_EQ(events[i + 1].kind, EventKind::KeyRelease);
        EXPECT_EQ(events[i + 1].key, events[i].key);
        EXPECT_TRUE(events[i + 1].text.empty());
    }
}

TEST(InputDecoder, TerminfoStringsWinOverBuiltInForms) {
    // A terminal whose description calls ESC [ 2 1 ~ something else.
    InputDecoder d({{"\x1b[21~", key::F4, modifier::Alt}, {"\x1bXY", key::Home, 0}});
    // Without the supplied entry the first sequence would be F10, key 79, as in the table; here it
    // must come out as F4 with Alt.
    EXPECT_EQ(decode(d, "\x1b[21~\x1bXY", false), (std::vector<std::string>{"key 73+A", "key 24"}));
    // A prefix of a terminfo string waits rather than turning into Alt+X.
    EXPECT_EQ(decode(d, "\x1bX", false), std::vector<std::string>{});
    EXPECT_TRUE(d.has_pending());
}

TEST(InputDecoder, ModifiersCarryHeldButtons) {
    InputDecoder d;
    std::vector<Event> events;
    d.feed("\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<0;3;2mx", events);
    // The five events are press, motion, release, then the press and release of x. Button events
    // carry the state from before they took effect, so the left button is missing from its own
    // press, present in its release and gone by the time x arrives.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].modifiers & modifier::LeftButton, 0u);  // state before the press
    EXPECT_NE(events[1].modifiers & modifier::LeftButton, 0u);
    EXPECT_NE(events[2].modifiers & modifier::LeftButton, 0u);  // state before the release
    EXPECT_EQ(events[3].modifiers & modifier::LeftButton, 0u);
    EXPECT_EQ(d.buttons(), 0u);
}

}  // namespace
}  // namespace display::terminal
