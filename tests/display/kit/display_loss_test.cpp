// The one way a back end says its display is gone: the first reason stands
// and the window system hears it exactly once.
#include "display/kit/display_loss.h"

#include <gtest/gtest.h>

namespace {

using display::Event;
using display::EventKind;
using display::kit::DisplayLoss;

TEST(DisplayLoss, NothingToReportWhileTheDisplayIsThere) {
    DisplayLoss loss;
    Event e;
    EXPECT_FALSE(loss);
    EXPECT_FALSE(loss.report(e));
    EXPECT_FALSE(loss.reported());
}

TEST(DisplayLoss, TheFirstReasonStandsAndIsReportedOnce) {
    DisplayLoss loss;
    EXPECT_TRUE(loss.lose("terminal: the terminal hung up"));
    // What fails next only follows from it.
    EXPECT_FALSE(loss.lose("terminal: writing to the terminal failed: Input/output error"));
    EXPECT_TRUE(loss);
    Event e;
    e.surface = 7;
    ASSERT_TRUE(loss.report(e));
    EXPECT_EQ(e.kind, EventKind::DisplayLost);
    EXPECT_EQ(e.text, "terminal: the terminal hung up");
    EXPECT_EQ(e.surface, 0u) << "a fresh event, nothing left of what was there";
    EXPECT_TRUE(loss.reported());
    Event again;
    EXPECT_FALSE(loss.report(again));
    EXPECT_EQ(loss.reason(), "terminal: the terminal hung up");
}

TEST(DisplayLoss, AnEmptyReasonStillNamesSomething) {
    DisplayLoss loss;
    EXPECT_TRUE(loss.lose(""));
    Event e;
    ASSERT_TRUE(loss.report(e));
    EXPECT_FALSE(e.text.empty());
}

}  // namespace
