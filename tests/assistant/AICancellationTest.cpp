#include "assistant/AICancellation.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

// A watch hears the stop of its own cancellation and of every parent, never a child's, once, on
// the thread that stops it and before that stop returns (nothing polls in between); a watch
// made after the stop runs at once; one that has ended never runs.
TEST(AICancellationTest, AWatchRunsOnceWhenItsCancellationOrAParentStops)
{
    const struct {
        const char *name;
        int watched;  // 0 the first cancellation, 1 its child, 2 the child's child
        int stopped;  // which of them is stopped
        bool stopFirst; // stopped before the watch is made
        bool ended;   // the watch has ended by the time of the stop
        bool runs;
    } cases[] = {
        {"its own", 2, 2, false, false, true},
        {"a parent", 2, 1, false, false, true},
        {"the first", 2, 0, false, false, true},
        {"a child", 0, 1, false, false, false},
        {"stopped before", 1, 0, true, false, true},
        {"ended before the stop", 1, 1, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AICancellation first;
        const AICancellation second = first.child();
        const AICancellation third = second.child();
        const AICancellation *chain[] = {&first, &second, &third};
        if (c.stopFirst)
            chain[c.stopped]->cancel();
        int runs = 0;
        std::thread::id ranOn;
        std::optional<AICancellation::Watch> watch(chain[c.watched]->whenCancelled([&] {
            ++runs;
            ranOn = std::this_thread::get_id();
        }));
        if (c.ended)
            watch.reset();
        if (!c.stopFirst) {
            std::thread stopper([&] { chain[c.stopped]->cancel(); });
            const std::thread::id stopperId = stopper.get_id();
            stopper.join();
            if (runs > 0) {
                EXPECT_EQ(ranOn, stopperId);
            }
            chain[c.stopped]->cancel(); // a second stop runs nothing more
        }
        EXPECT_EQ(runs, c.runs ? 1 : 0);
    }
}

} // namespace
