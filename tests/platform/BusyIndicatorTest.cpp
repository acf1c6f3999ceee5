#include "platform/ui/BusyIndicator.h"

#include "support/BusyPicture.h"
#include "support/EventLoop.h"

#include <QLineF>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(BusyIndicatorTest, TurnsOnlyWhileShown)
{
    QWidget window;
    auto *indicator = new BusyIndicator(&window);
    indicator->setMotionCheckForTesting([] { return false; });
    indicator->setGeometry(10, 10, 18, 18);
    indicator->hide();
    window.show();
    EXPECT_FALSE(indicator->isAnimating());

    indicator->show();
    EXPECT_TRUE(indicator->isAnimating());
    const QPointF first = busyInkOffset(indicator);
    EXPECT_GT(QLineF(QPointF(), first).length(), 0.5) << "the bright spoke stands out";
    // A quarter turn on, the bright part is a quarter turn further round.
    const int start = indicator->step();
    ASSERT_TRUE(waitUntil([&] { return (indicator->step() - start + 12) % 12 == 3; }));
    EXPECT_NEAR(busyTurnBetween(first, busyInkOffset(indicator)), 90, 20);

    indicator->hide();
    EXPECT_FALSE(indicator->isAnimating());
    window.hide();
    indicator->show();
    EXPECT_FALSE(indicator->isAnimating()) << "not on screen: nothing to animate";
}

TEST(BusyIndicatorTest, WithReducedMotionItPulsesInPlace)
{
    QWidget window;
    auto *indicator = new BusyIndicator(&window);
    indicator->setMotionCheckForTesting([] { return true; });
    indicator->setGeometry(10, 10, 18, 18);
    window.show();
    ASSERT_TRUE(indicator->isAnimating());
    EXPECT_TRUE(indicator->reducesMotion());
    const QImage first = indicator->grab().toImage();
    ASSERT_TRUE(waitUntil([&] { return indicator->step() == 2; }));
    EXPECT_NE(indicator->grab().toImage(), first) << "it still shows that work goes on";
    // Every spoke alike: no part of the picture stands out to move.
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(waitUntil([&] { return indicator->step() == step; }));
        EXPECT_LT(QLineF(QPointF(), busyInkOffset(indicator)).length(), 0.2) << step;
    }
}

} // namespace
