#pragma once

#include <array>

namespace lm {

// Chooses how many threads one token's steps run on, from what the last steps waited for. A loop
// spread over more threads than get a core waits for the ones the system put aside (other
// programs' work, or the host taking the processor), and generating a token runs a hundred loops;
// on a quiet machine more threads read the weights faster. So a step that waited for threads put
// aside narrows the next ones, and a run of steps that never waited widens them by one thread,
// and by one more every few steps while they stay calm, between `lowest` and `highest`. Waiting is what
// matters, not how fast steps go: their pace also follows the memory traffic of other programs,
// which fewer threads do not mend.
//
// Widening one thread at a time from the start takes most of a reply to reach a quiet machine's
// bandwidth, so the first steps also count the threads of other programs that are ready to run
// (the system's count, sampled between steps): after them the steps go on with as many threads as
// the others leave processors for, within the bounds, and from there by their waits. A quiet
// machine starts its reply on every core, a busy one on the cores left to it. `processors` counts
// a core's hardware threads apart (the pool has one thread per core): another program's thread on
// a core's second hardware thread puts none of the pool's aside.
class ThreadWidthChooser
{
public:
    // Steps whose count of other threads ready to run sets the width the next steps start on.
    static constexpr int StepsCountingOthers = 6;

    // `processors` below `highest` counts as `highest`.
    ThreadWidthChooser(int lowest, int start, int highest, int processors = 0);

    // The width to run the next step on.
    int width() const { return m_width; }
    // Whether the next update takes a count of the other threads ready to run.
    bool countsOthers() const { return m_counted < StepsCountingOthers && !m_othersUnknown; }
    // Takes the step just run: how long it took, how much of that its loops waited for a task held
    // by a thread put aside and, while countsOthers(), how many threads besides the step's own
    // were ready to run just after it (negative when the system does not tell).
    void update(double stepSeconds, double stalledSeconds, int othersReady = -1);

private:
    int m_lowest, m_highest, m_width, m_processors;
    int m_calmSteps = 0; // steps in a row that did not wait
    std::array<int, StepsCountingOthers> m_othersReady{};
    int m_counted = 0;
    bool m_othersUnknown = false;
};

} // namespace lm
