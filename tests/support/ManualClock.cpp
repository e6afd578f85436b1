/*
 * Keeps scheduled work in a plain vector and runs it only when a test moves the time. Both
 * advance() and runOneDueTask() go through runNextUntil(), which runs at most one task per call
 * and moves m_now and m_uptime forward by the same amount.
 */
#include "support/ManualClock.h"

#include <algorithm>

namespace vorlen::test {

TaskHandle ManualClock::schedule(double seconds, std::function<void()> work)
{
    auto state = std::make_shared<TaskHandle::State>();
    m_entries.push_back(Entry { m_uptime + std::max(0.0, seconds), m_sequence++, state, std::move(work) });
    return TaskHandle(state);
}

void ManualClock::advance(double seconds)
{
    const double target = m_uptime + seconds;
    // Looks again after each task, so work scheduled meanwhile also runs if it falls due by the
    // target.
    while (runNextUntil(target)) { }
    m_now = m_now.addingSeconds(target - m_uptime);
    m_uptime = target;
}

bool ManualClock::runOneDueTask()
{
    return runNextUntil(m_uptime);
}

bool ManualClock::runNextUntil(double target)
{
    std::erase_if(m_entries, [](const Entry& entry) { return entry.state->cancelled; });
    auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (next == m_entries.end() || next->due > target)
        return false;
    // Taken out first: work() may schedule, and a growing vector would invalidate next.
    Entry entry = std::move(*next);
    m_entries.erase(next);
    m_now = m_now.addingSeconds(entry.due - m_uptime);
    m_uptime = entry.due;
    entry.state->finished = true;
    entry.work();
    return true;
}

int ManualClock::pendingCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
        [](const Entry& entry) { return !entry.state->cancelled; }));
}

} // namespace vorlen::test
