/*
 * Checks how the space beside a divider is shared between two panes. Two table-driven tests call
 * the DividerLayout functions directly with a divider 1 thick, so the expected values follow from
 * plain arithmetic. The last test drives a real PaneSplitView through resizes and divider moves,
 * first side by side and then stacked, with each step starting from the sizes the previous one
 * left.
 */
#include "shell/DividerLayout.h"
#include "shell/PaneSplitView.h"

#include "support/EventLoop.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct ResizeCase {
    const char *name;
    double first;
    // Both extents include the divider: 1000 leaves 999 for the panes.
    double oldExtent;
    double newExtent;
    bool dualPane;
    double expectedFirst;
    double expectedSecond;
};

TEST(DividerLayoutTest, ResizeKeepsTheShareAndTheMinimums)
{
    const ResizeCase cases[] = {
        // 300 of 999 available, grown to 1200 available: the first keeps its share.
        {"grows in proportion", 300, 1000, 1201, true, 300.0 / 999 * 1200, 1200 - 300.0 / 999 * 1200},
        {"shrinks in proportion", 500, 1001, 801, true, 400, 400},
        {"first would drop under the minimum", 250, 1001, 701, true, 200, 500},
        {"second would drop under the minimum", 750, 1001, 701, true, 500, 200},
        {"too short for both: first keeps its minimum", 600, 1001, 301, true, 200, 100},
        {"far too short: second gets nothing", 600, 1001, 151, true, 200, 0},
        {"old size no larger than the divider splits evenly", 0, 1, 1001, true, 500, 500},
        {"never laid out before splits evenly", 0, 0, 801, true, 400, 400},
        {"one pane takes everything", 300, 1000, 1400, false, 1400, 0},
    };
    for (const ResizeCase &c : cases) {
        // The share is scaled first, then limited: 250 of 1000 becomes 175 of 700 and is raised to
        // 200, while 750 becomes 525 and is cut to 500 so the second keeps 200.
        const DividerLayout::Sizes sizes = DividerLayout::resize(c.first, c.oldExtent, c.newExtent, 1, c.dualPane);
        EXPECT_NEAR(sizes.first, c.expectedFirst, 1e-9) << c.name;
        EXPECT_NEAR(sizes.second, c.expectedSecond, 1e-9) << c.name;
    }
}

struct DragCase {
    const char *name;
    double proposed;
    double extent;
    bool dualPane;
    double expected;
};

TEST(DividerLayoutTest, DraggingStaysWithinTheLimits)
{
    const DragCase cases[] = {
        {"inside the limits", 450, 1000, true, 450},
        {"under the minimum", 120, 1000, true, 200},
        {"too close to the far end", 900, 1000, true, 799},
        {"one pane: up to the far end", 1000, 1000, false, 1000},
        {"one pane: still the minimum", 50, 1000, false, 200},
        {"too short for both: the minimum wins", 250, 300, true, 200},
    };
    // With two panes the upper limit is 1000 - 1 - 200 = 799; with one pane nothing is held back
    // at the far end.
    for (const DragCase &c : cases)
        EXPECT_DOUBLE_EQ(DividerLayout::constrainPosition(c.proposed, c.extent, 1, c.dualPane), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(DividerLayout::centredPosition(1001, 1), 500);
}

// The split view applies the rules when the window resizes it.
TEST(DividerLayoutTest, SplitViewKeepsTheFirstPaneShareOnResize)
{
    PaneSplitView split;
    split.addPane(new QWidget);
    split.addPane(new QWidget);
    // The pixel values below count on a handle of 1.
    ASSERT_EQ(split.handleWidth(), 1);
    split.resize(1000, 400);
    split.show();
    spinEventLoop(20);
    split.placeDivider(300);
    ASSERT_EQ(split.firstPaneSize(), 300);

    // 300 / 999 * 1200 is 360.36, seen as 360 whole pixels with 840 left over.
    split.resize(1201, 400);
    spinEventLoop(20);
    EXPECT_EQ(split.firstPaneSize(), 360);
    EXPECT_EQ(split.sizes().value(1), 840);

    // In proportion the first pane would get about 180 of 599, so the minimum of 200 applies.
    split.resize(600, 400);
    spinEventLoop(20);
    EXPECT_EQ(split.firstPaneSize(), 200);

    split.setPanesStacked(true);
    split.resize(600, 1001);
    spinEventLoop(20);
    split.placeDivider(700);
    EXPECT_EQ(split.firstPaneSize(), 700);
    // The height of 1001 less the handle and the second pane's 200 leaves 800.
    split.placeDivider(950);
    EXPECT_EQ(split.firstPaneSize(), 800) << "the second pane keeps its minimum height";
}

} // namespace
