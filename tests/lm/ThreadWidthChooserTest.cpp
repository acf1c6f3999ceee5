#include "lm/ThreadWidthChooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lm;

namespace {

// A step of 10 ms: how long its loops waited for threads put aside, the width expected after it
// and, while the chooser counts them, the other threads ready to run just after it (-1: none told).
struct Step
{
    double stalledMs;
    int widthAfter;
    int others = -1;
};

struct Case
{
    const char *name;
    int lowest, start, highest;
    std::vector<Step> steps;
    int processors = 0;
};

// Runs the case's steps, checks the width after each and gives the chooser as they left it.
ThreadWidthChooser expectWidths(const Case &c)
{
    SCOPED_TRACE(c.name);
    ThreadWidthChooser chooser(c.lowest, c.start, c.highest, c.processors);
    std::vector<int> widths, expected;
    for (const Step &step : c.steps) {
        chooser.update(0.010, step.stalledMs / 1000, chooser.countsOthers() ? step.others : -1);
        widths.push_back(chooser.width());
        expected.push_back(step.widthAfter);
    }
    EXPECT_EQ(widths, expected);
    return chooser;
}

} // namespace

// The width a generation's steps run on narrows after a step that waited for threads put aside and
// widens again, one thread at a time, after a run of steps that did not wait (sooner while they
// stay calm); it never leaves its bounds, and a short wait neither narrows nor counts as a step
// without waits.
TEST(ThreadWidthChooser, FollowsTheWaitsOfTheLastSteps)
{
    const std::vector<Step> calm8 = {{0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 17}};
    auto calmThen = [&](std::vector<Step> rest) {
        std::vector<Step> steps = calm8;
        steps.insert(steps.end(), rest.begin(), rest.end());
        return steps;
    };
    const Case cases[] = {
        {"a step that waited narrows by an eighth", 8, 16, 24, {{2, 14}, {2, 13}, {2, 12}}},
        {"never below the narrowest", 8, 9, 24, {{5, 8}, {5, 8}, {9, 8}}},
        {"eight steps without waits widen by one", 8, 16, 24, calmThen({{0, 17}})},
        {"while calm, one more every second step", 8, 16, 24, calmThen({{0, 17}, {0, 18}, {0, 18}, {0, 19}})},
        {"a wait ends the quicker widening", 8, 16, 24,
         calmThen({{0, 17}, {0, 18}, {0.2, 18}, {0, 18}, {0, 18}, {0, 18}, {0, 18}, {0, 18}, {0, 18}, {0, 18},
                   {0, 19}})},
        {"never above the widest", 8, 16, 17, calmThen({{0, 17}, {0, 17}, {0, 17}, {0, 17}, {0, 17}, {0, 17},
                                                         {0, 17}, {0, 17}, {0, 17}})},
        {"a short wait resets the count of calm steps", 8, 16, 24,
         {{0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0.2, 16}, {0, 16}, {0, 16}}},
        {"narrowed, then widened again when calm", 8, 16, 24, {{3, 14}, {0, 14}, {0, 14}, {0, 14}, {0, 14}, {0, 14},
                                                              {0, 14}, {0, 14}, {0, 15}}},
        {"the start is kept within the bounds", 8, 40, 24, {{0, 24}}},
        {"fixed bounds keep the width", 16, 16, 16, {{9, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16}, {0, 16},
                                                     {0, 16}, {0, 16}, {0, 16}}},
    };
    for (const Case &c : cases)
        expectWidths(c);
}

// The first steps count the other programs' threads ready to run; after them the width is the
// processors those leave (the middle of the counts, so one count caught in a burst does not set it),
// and from there the waits move it as before. Where the system gives no count the width stays.
TEST(ThreadWidthChooser, StartsOnTheCoresOtherProgramsLeave)
{
    static_assert(ThreadWidthChooser::StepsCountingOthers == 6);
    const Case cases[] = {
        {"a quiet machine: every core", 8, 16, 32,
         {{0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 32, 0}, {0, 32, -1}}},
        {"a busy one: the cores left", 8, 16, 32,
         {{0, 16, 8}, {0, 16, 9}, {0, 16, 7}, {0, 16, 8}, {0, 16, 8}, {0, 24, 8}}},
        {"more ready than cores: the narrowest", 8, 16, 32,
         {{0, 16, 40}, {0, 16, 41}, {0, 16, 40}, {0, 16, 39}, {0, 16, 40}, {0, 8, 40}}},
        {"one count in a burst does not set it", 8, 16, 32,
         {{0, 16, 0}, {0, 16, 0}, {0, 16, 30}, {0, 16, 0}, {0, 16, 1}, {0, 32, 0}}},
        {"the counting steps' waits still narrow, and the count still sets the width after", 8, 16, 32,
         {{2, 14, 0}, {2, 13, 0}, {0, 13, 0}, {0, 13, 0}, {0, 13, 0}, {0, 32, 0}, {5, 28, 0}}},
        {"no count from the system: the width stays and no later step counts", 8, 16, 32,
         {{0, 16, -1}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}}},
        {"fixed bounds keep the width", 16, 16, 16,
         {{0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}}},
        {"two hardware threads a core: others on the second ones leave every core", 2, 4, 8,
         {{0, 4, 6}, {0, 4, 6}, {0, 4, 6}, {0, 4, 6}, {0, 4, 6}, {0, 8, 6}}, 16},
        {"two hardware threads a core: beyond the second ones, the processors left", 2, 4, 8,
         {{0, 4, 11}, {0, 4, 11}, {0, 4, 11}, {0, 4, 11}, {0, 4, 11}, {0, 5, 11}}, 16},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(expectWidths(c).countsOthers()) << c.name;
}
