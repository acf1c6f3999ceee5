#pragma once

namespace lm {

// Chooses how many threads one token's steps run on, from what the last steps waited for. A loop
// spread over more threads than get a core waits for the ones the system put aside (other
// programs' work, or the host taking the processor), and generating a token runs a hundred loops;
// on a quiet machine more threads read the weights faster. So a step that waited for threads put
// aside narrows the next ones, and a run of steps that never waited widens them by one thread,
// and by one more every few steps while they stay calm, between `lowest` and `highest`. Waiting is what
// matters, not how fast steps go: their pace also follows the memory traffic of other programs,
// which fewer threads do not mend.
class ThreadWidthChooser
{
public:
    ThreadWidthChooser(int lowest, int start, int highest);

    // The width to run the next step on.
    int width() const { return m_width; }
    // Takes the step just run: how long it took and how much of that its loops waited for a task
    // held by a thread put aside.
    void update(double stepSeconds, double stalledSeconds);

private:
    int m_lowest, m_highest, m_width;
    int m_calmSteps = 0; // steps in a row that did not wait
};

} // namespace lm
