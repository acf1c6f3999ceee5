#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Switches the check for one test and back.
struct CheckSwitch {
    bool before = MainThread::offGuiThreadCheck();
    explicit CheckSwitch(bool on) { MainThread::setOffGuiThreadCheck(on); }
    ~CheckSwitch() { MainThread::setOffGuiThreadCheck(before); }
};

} // namespace

// Blocking work on a worker is always fine; on the GUI thread a Debug build stops while the check
// is on, and nothing stops while it is off.
TEST(MainThreadDeathTest, BlockingWorkOnTheGuiThreadStopsADebugBuildWhileTheCheckIsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        const CheckSwitch on(true);
        std::thread([] { MainThread::expectOffGuiThread("git"); }).join();
        EXPECT_DEBUG_DEATH(MainThread::expectOffGuiThread("git"), "blocking work on the GUI thread");
    }
    const CheckSwitch off(false);
    MainThread::expectOffGuiThread("git");
}
