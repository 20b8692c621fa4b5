// How the X11 back end makes its monitors of what the server and the window
// manager say, without a server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "x11_monitors.h"

namespace display::x11 {
namespace {

constexpr Size screen{2560, 1024};
// Rect holds left, top, right and bottom, so the two monitors meet at x = 1280 and together fill
// the screen exactly.
constexpr Rect left{0, 0, 1280, 1024};
constexpr Rect right{1280, 0, 2560, 1024};

// expected lists the monitors in the order reported, less those dropped, because the test compares
// index by index. Each entry is its rectangle, its work area and whether it is the primary.
struct CombineCase {
    const char* name;
    std::vector<ReportedMonitor> reported;
    std::optional<Rect> work_area;
    std::vector<Monitor> expected;
};

// GoogleTest finds this by its name and argument type and prints the case's name with it, where it
// would otherwise dump the struct's bytes.
void PrintTo(const CombineCase& c, std::ostream* os) {
    *os << c.name;
}

bool same(const Monitor& a, const Monitor& b) {
    return a.rect == b.rect && a.work_area == b.work_area && a.primary == b.primary;
}

class X11CombineMonitors : public ::testing::TestWithParam<CombineCase> {};

TEST_P(X11CombineMonitors, GivesEachItsWorkAreaAndOnePrimary) {
    const CombineCase& c = GetParam();
    std::vector<Monitor> got = combine_monitors(c.reported, screen, c.work_area);
    // Fatal, because the loop indexes both lists with one counter.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("monitor " + std::to_string(i));
        EXPECT_TRUE(same(got[i], c.expected[i]))
            << got[i].rect.left << "," << got[i].rect.top << " " << got[i].rect.width() << "x"
            << got[i].rect.height() << " work " << got[i].work_area.left << ","
            << got[i].work_area.top << " " << got[i].work_area.width() << "x"
            << got[i].work_area.height() << (got[i].primary ? " primary" : "");
    }
}

const Rect whole{0, 0, 2560, 1024};

// Each monitor is cut to the screen and its work area is the part of the desktop's area that lies
// on it. In CutToTheScreen -100..1280 becomes 0..1280 and 1280..3000 becomes 1280..2560. A monitor
// that starts at x = 2560 has nothing left and goes, and its primary flag with it, so the first
// one remaining takes over. With an area that ends at x = 1200, the monitor from 1280 shares
// nothing with it and keeps its full rectangle. When no monitor is left, the whole screen stands
// in as one.
INSTANTIATE_TEST_SUITE_P(
    X11, X11CombineMonitors,
    ::testing::Values(
        CombineCase{"NoneReportedIsTheWholeScreen", {}, std::nullopt, {{whole, whole, true}}},
        CombineCase{"NoneReportedStillHasTheWorkArea",
                    {},
                    Rect{0, 30, 2560, 1024},
                    {{whole, {0, 30, 2560, 1024}, true}}},
        CombineCase{"TwoSideBySide",
                    {{left, true}, {right, false}},
                    std::nullopt,
                    {{left, left, true}, {right, right, false}}},
        CombineCase{"ThePrimaryNeedNotBeFirst",
                    {{left, false}, {right, true}},
                    std::nullopt,
                    {{left, left, false}, {right, right, true}}},
        CombineCase{"NonePrimaryMakesTheFirstOne",
                    {{right, false}, {left, false}},
                    std::nullopt,
                    {{right, right, true}, {left, left, false}}},
        CombineCase{"OnlyOnePrimary",
                    {{left, true}, {right, true}},
                    std::nullopt,
                    {{left, left, true}, {right, right, false}}},
        CombineCase{"APanelAcrossBothTops",
                    {{left, true}, {right, false}},
                    Rect{0, 30, 2560, 1024},
                    {{left, {0, 30, 1280, 1024}, true}, {right, {1280, 30, 2560, 1024}, false}}},
        CombineCase{"AWorkAreaThatMissesAMonitorLeavesItWhole",
                    {{left, true}, {right, false}},
                    Rect{0, 0, 1200, 1024},
                    {{left, {0, 0, 1200, 1024}, true}, {right, right, false}}},
        CombineCase{"CutToTheScreen",
                    {{{-100, 0, 1280, 1024}, true}, {{1280, 0, 3000, 1024}, false}},
                    std::nullopt,
                    {{left, left, true}, {right, right, false}}},
        CombineCase{"OffTheScreenIsDroppedAndThePrimaryPassesOn",
                    {{{2560, 0, 3840, 1024}, true}, {left, false}},
                    std::nullopt,
                    {{left, left, true}}},
        CombineCase{"EmptyIsDropped",
                    {{{100, 100, 100, 500}, true}},
                    std::nullopt,
                    {{whole, whole, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The values come in fours, one group a desktop: left, top, width, height. {0, 30, 2560, 994}
// therefore ends at 30 + 994 = 1024, and desktop 1 starts at index 4, where 10, 20, 30, 40 gives
// the right edge 40 and the bottom 60.
TEST(X11WorkArea, IsTheCurrentDesktopsRectangle) {
    struct Case {
        const char* name;
        std::vector<long> values;
        long desktop;
        std::optional<Rect> expected;
    };
    // A desktop without a group of its own falls back on the first, but a first group that is
    // incomplete, has no width or starts below zero gives no area at all. 1L << 40 needs a 64-bit
    // long; cut to 32 bits it would turn into 0, so the range has to be checked before any
    // narrowing.
    const Case cases[] = {
        {"one desktop", {0, 30, 2560, 994}, 0, Rect{0, 30, 2560, 1024}},
        {"the second of two", {0, 0, 100, 100, 10, 20, 30, 40}, 1, Rect{10, 20, 40, 60}},
        {"a desktop past the end reads the first", {0, 0, 100, 100}, 3, Rect{0, 0, 100, 100}},
        {"a negative desktop reads the first", {0, 0, 100, 100}, -1, Rect{0, 0, 100, 100}},
        {"not set", {}, 0, std::nullopt},
        {"short of four numbers", {0, 0, 100}, 0, std::nullopt},
        {"empty", {0, 0, 0, 100}, 0, std::nullopt},
        {"negative", {-10, 0, 100, 100}, 0, std::nullopt},
        {"past the coordinate range", {0, 0, 1L << 40, 100}, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(work_area_of(c.values, c.desktop), c.expected) << c.name;
}

// The current desktop is asked for only where it changes the answer: for
// every case where the area is the same everywhere, each desktop reads it.
TEST(X11WorkArea, TheSameOnEveryDesktopNeedsNoCurrentDesktop) {
    struct Case {
        const char* name;
        std::vector<long> values;
        bool same;
    };
    // Only whole groups of four count, so the stray 5 at the end changes nothing. The differing
    // cases alter a single number, once in the last group's height and once in the second's left,
    // so that neither a later group nor any one field can be skipped unnoticed.
    const Case cases[] = {
        {"not set", {}, true},
        {"one desktop", {0, 30, 2560, 994}, true},
        {"four alike", {0, 30, 800, 570, 0, 30, 800, 570, 0, 30, 800, 570, 0, 30, 800, 570}, true},
        {"the last differs", {0, 0, 100, 100, 0, 0, 100, 100, 0, 0, 100, 99}, false},
        {"the second differs in its left", {0, 0, 100, 100, 1, 0, 100, 100}, false},
        {"a partial desktop at the end", {0, 0, 100, 100, 5}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_work_area_on_every_desktop(c.values), c.same) << c.name;
        // Where the groups differ, the desktops are meant to read different areas, so the
        // comparison below would not hold.
        if (!c.same) continue;
        // From -1 to 4 takes in a negative desktop, the existing ones and, even with four groups,
        // one past the end.
        for (long desktop = -1; desktop <= 4; ++desktop)
            EXPECT_EQ(work_area_of(c.values, desktop), work_area_of(c.values, 0))
                << c.name << ", desktop " << desktop;
    }
}

// A GetMonitors reply as the server writes it, in this machine's byte order:
// each monitor its 24 bytes and four a output.
struct WireMonitor {
    // The field types have the widths of the wire, because the builder copies as many bytes as
    // each value has. outputs is only a count; the ids themselves stay zero.
    std::int16_t x, y;
    std::uint16_t width, height;
    bool primary;
    std::uint16_t outputs;
};

// said_count is separate from the list's length so that a reply can claim more monitors than it
// carries.
std::vector<unsigned char> monitors_reply(const std::vector<WireMonitor>& monitors,
                                          std::uint32_t said_count) {
    std::vector<unsigned char> bytes(32, 0);
    bytes[0] = 1;  // a reply
    // The type of the argument decides how many bytes are written, hence the explicit
    // std::uint32_t at the calls with literals; a plain 16-bit value would leave half the field
    // unset.
    auto put = [&](std::size_t at, const auto& value) {
        if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value, 0);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    };
    put(12, said_count);
    for (const WireMonitor& m : monitors) {
        // Taken before the resize, so that it is the start of this monitor and the offsets below
        // count from there.
        const std::size_t at = bytes.size();
        bytes.resize(at + 24 + 4u * m.outputs, 0);
        put(at, std::uint32_t{77});  // its name's atom
        bytes[at + 4] = m.primary;
        bytes[at + 5] = 1;  // automatic
        put(at + 6, m.outputs);
        put(at + 8, m.x);
        put(at + 10, m.y);
        put(at + 12, m.width);
        put(at + 14, m.height);
        put(at + 16, std::uint32_t{338});
        put(at + 20, std::uint32_t{270});
    }
    // The length counts four-byte units after the first 32 bytes, so it can be set only once all
    // monitors are in. Two monitors with two outputs and none take 32 + 24 = 56 bytes, which gives
    // 14.
    put(4, static_cast<std::uint32_t>((bytes.size() - 32) / 4));
    return bytes;
}

TEST(X11RandrMonitorsReply, IsReadMonitorByMonitorAndNeverPastItsEnd) {
    struct Case {
        const char* name;
        std::vector<unsigned char> reply;
        std::vector<ReportedMonitor> expected;
    };
    // The first monitor's two outputs make it 32 bytes long, so the second starts at 64. A reader
    // that stepped a fixed 24 bytes would land among the output ids instead.
    const std::vector<unsigned char> two =
        monitors_reply({{0, 0, 1280, 1024, true, 2}, {1280, 0, 1280, 1024, false, 0}}, 2);
    // The bytes present decide, not what the header says. The cut reply has 84 of its 88 bytes
    // while its count is still 2 and its length still 14; the second monitor would need 64 + 24 =
    // 88, so only the first is read. Twenty bytes do not even hold the 32-byte header and give
    // none.
    const Case cases[] = {
        {"two, the first with outputs before the second", two, {{left, true}, {right, false}}},
        {"none", monitors_reply({}, 0), {}},
        {"left of and above the screen",
         monitors_reply({{-100, -50, 640, 480, false, 1}}, 1),
         {{Rect{-100, -50, 540, 430}, false}}},
        {"more said than sent", monitors_reply({{0, 0, 1280, 1024, true, 0}}, 3), {{left, true}}},
        {"cut inside the second",
         std::vector<unsigned char>(two.begin(), two.end() - 4),
         {{left, true}}},
        {"shorter than a reply", std::vector<unsigned char>(two.begin(), two.begin() + 20), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReportedMonitor> got = parse_randr_monitors(c.reply.data(), c.reply.size());
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rect, c.expected[i].rect) << "monitor " << i;
            EXPECT_EQ(got[i].primary, c.expected[i].primary) << "monitor " << i;
        }
    }
}

// RandR's events as the server sends them: 32 bytes, their numbers from
// RandR's first.
std::vector<unsigned char> randr_event(std::uint8_t second,
                                       std::vector<std::pair<std::size_t, std::uint32_t>> words,
                                       std::vector<std::pair<std::size_t, std::uint16_t>> halves) {
    // words and halves pair a byte offset with a value of four or two bytes; whatever is not named
    // stays zero. The second byte is the rotation in a screen change and the kind of change in the
    // other events.
    std::vector<unsigned char> bytes(32, 0);
    bytes[0] = 89;  // RandR's first event on Xvfb, and the code is never read
    bytes[1] = second;
    for (auto [at, v] : words) std::memcpy(bytes.data() + at, &v, sizeof v);
    for (auto [at, v] : halves) std::memcpy(bytes.data() + at, &v, sizeof v);
    return bytes;
}

TEST(X11RandrEvents, NameTheirWindowAndAScreenChangeTheRootsSize) {
    struct Case {
        const char* name;
        // The event's number counted from RandR's first, given to the parser beside the bytes.
        int code;
        std::vector<unsigned char> wire;
        std::optional<RandrEvent> expected;
    };
    // A ScreenChangeNotify: the rotation, then after the times the root and
    // the window asked on, and its sizes in pixels and mm.
    auto screen_change = [](std::uint8_t rotation, Size size, Size mm) {
        // The root at 12 and the window at 16 have different ids, so a parser that took one for
        // the other would fail the test.
        return randr_event(rotation, {{4, 7}, {8, 6}, {12, 0x100}, {16, 0x2a}},
                           {{20, 1},
                            {22, 0},
                            {24, static_cast<std::uint16_t>(size.width)},
                            {26, static_cast<std::uint16_t>(size.height)},
                            {28, static_cast<std::uint16_t>(mm.width)},
                            {30, static_cast<std::uint16_t>(mm.height)}});
    };
    // Rotations 2 and 8 are the quarter turns, whose sizes are swapped back: 1024x1280 becomes
    // 1280x1024, and the millimetres go with it. 8 | 16 adds a mirror bit, so the turn has to be
    // tested as a bit and not by equality. In the other events the window sits at 8 or at 12
    // depending on the kind, and the neighbouring fields hold other numbers that would show a
    // wrong offset.
    const Case cases[] = {
        {"upright", rr_screen_change_notify, screen_change(1, {1280, 1024}, {338, 270}),
         RandrEvent{0x2a, true, {1280, 1024}, {338, 270}}},
        {"upside down, as it is", rr_screen_change_notify,
         screen_change(4, {1280, 1024}, {338, 270}),
         RandrEvent{0x2a, true, {1280, 1024}, {338, 270}}},
        {"on its side, given turned and turned back", rr_screen_change_notify,
         screen_change(2, {1024, 1280}, {270, 338}),
         RandrEvent{0x2a, true, {1280, 1024}, {338, 270}}},
        {"on its other side and mirrored", rr_screen_change_notify,
         screen_change(8 | 16, {768, 2560}, {203, 677}),
         RandrEvent{0x2a, true, {2560, 768}, {677, 203}}},
        {"a CRTC's change: its window follows the time", rr_notify,
         randr_event(0, {{4, 7}, {8, 0x2a}, {12, 0x63}}, {{24, 1024}}),
         RandrEvent{0x2a, false, {}, {}}},
        {"an output's change: after the configuration's time", rr_notify,
         randr_event(1, {{4, 7}, {8, 6}, {12, 0x2a}, {16, 0x64}}, {}),
         RandrEvent{0x2a, false, {}, {}}},
        {"an output's property, never asked for", rr_notify, randr_event(2, {{4, 0x2a}}, {}),
         std::nullopt},
        {"a kind past those known", rr_notify, randr_event(9, {{8, 0x2a}}, {}), std::nullopt},
        {"an event number past RandR's two", 2, screen_change(1, {1280, 1024}, {338, 270}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RandrEvent> got = parse_randr_event(c.wire.data(), c.code);
        // Both have a value or neither has, so the skip below passes over just the cases that
        // expect nothing.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->window, c.expected->window);
        EXPECT_EQ(got->screen, c.expected->screen);
        EXPECT_EQ(got->size, c.expected->size);
        EXPECT_EQ(got->size_mm, c.expected->size_mm);
    }
}

}  // namespace

}  // namespace display::x11
