#include "lm/ThreadWidthChooser.h"

#include <algorithm>

namespace lm {

namespace {

// A step that waited this share of its time for threads put aside had too many threads.
constexpr double WaitedTooLong = 0.05;
// Steps in a row without waiting before one more thread is tried: rarely enough that the waits of
// too wide a try stay small. While the steps stay calm each further thread is tried sooner, so a
// quiet machine reaches its bandwidth within a reply of a hundred tokens.
constexpr int CalmStepsToWiden = 8;
constexpr int CalmStepsToWidenAgain = 2;

} // namespace

ThreadWidthChooser::ThreadWidthChooser(int lowest, int start, int highest, int processors)
    : m_lowest(std::max(1, lowest)), m_highest(std::max(m_lowest, highest)),
      m_width(std::clamp(start, m_lowest, m_highest)), m_processors(std::max(processors, m_highest))
{
}

void ThreadWidthChooser::update(double stepSeconds, double stalledSeconds, int othersReady)
{
    if (countsOthers()) {
        if (othersReady < 0) {
            m_othersUnknown = true;
        } else {
            m_othersReady[size_t(m_counted++)] = othersReady;
            if (!countsOthers()) {
                // The middle count: a program that was ready for one sample only, or a burst of
                // the system's own threads, does not set the width.
                std::nth_element(m_othersReady.begin(), m_othersReady.begin() + StepsCountingOthers / 2,
                                 m_othersReady.end());
                const int others = m_othersReady[StepsCountingOthers / 2];
                m_width = std::clamp(m_processors - others, m_lowest, m_highest);
                m_calmSteps = 0;
                return;
            }
        }
    }
    if (stalledSeconds > WaitedTooLong * stepSeconds) {
        // Fewer threads by an eighth (at least one): the waits grow fast with each thread more
        // than the cores free.
        m_width = std::max(m_lowest, m_width - std::max(1, m_width / 8));
        m_calmSteps = 0;
        return;
    }
    if (stalledSeconds > 0) {
        m_calmSteps = 0;
        return;
    }
    if (++m_calmSteps >= CalmStepsToWiden) {
        m_width = std::min(m_highest, m_width + 1);
        m_calmSteps = CalmStepsToWiden - CalmStepsToWidenAgain;
    }
}

} // namespace lm
