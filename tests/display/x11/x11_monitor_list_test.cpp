// How the X11 back end makes its monitors of what the server and the window
// manager say, without a server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "x11_monitors.h"

namespace display::x11 {
namespace {

constexpr Size screen{2560, 1024};
constexpr Rect left{0, 0, 1280, 1024};
constexpr Rect right{1280, 0, 2560, 1024};

struct CombineCase {
    const char* name;
    std::vector<ReportedMonitor> reported;
    std::optional<Rect> work_area;
    std::vector<Monitor> expected;
};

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

TEST(X11WorkArea, IsTheCurrentDesktopsRectangle) {
    struct Case {
        const char* name;
        std::vector<long> values;
        long desktop;
        std::optional<Rect> expected;
    };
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
        if (!c.same) continue;
        for (long desktop = -1; desktop <= 4; ++desktop)
            EXPECT_EQ(work_area_of(c.values, desktop), work_area_of(c.values, 0))
                << c.name << ", desktop " << desktop;
    }
}

}  // namespace
}  // namespace display::x11
