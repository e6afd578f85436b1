/*
 * Drives the listeners from one clock task that rearms itself: the first subscription starts it
 * and the last one to leave drops it.
 */
#include "ui/motion/FrameTimer.h"

#include <vector>

namespace vorlen {

FrameTimer::FrameTimer(Clock& clock)
    : m_clock(clock)
{
}

FrameTimer& FrameTimer::shared()
{
    static FrameTimer timer(Clock::system());
    return timer;
}

void FrameTimer::Subscription::reset()
{
    // The pointer is emptied before the call, so a second reset, or the destructor after one, does
    // nothing.
    if (m_timer)
        std::exchange(m_timer, nullptr)->unsubscribe(m_id);
}

FrameTimer::Subscription FrameTimer::subscribe(std::function<void(double)> frame)
{
    const quint64 id = m_nextID++;
    m_listeners.emplace(id, std::move(frame));
    if (!m_next.isPending())
        m_next = m_clock.schedule(interval, [this] { tick(); });
    return Subscription(this, id);
}

void FrameTimer::unsubscribe(quint64 id)
{
    m_listeners.erase(id);
    if (m_listeners.empty())
        m_next = TaskHandle();
}

void FrameTimer::tick()
{
    // Schedule the next beat first: a listener may leave (or others join) while it runs.
    m_next = m_clock.schedule(interval, [this] { tick(); });
    const double now = time();
    std::vector<quint64> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, frame] : m_listeners)
        ids.push_back(id);
    // Ids are copied because listeners may come and go during the beat: one that left is skipped,
    // one that joined waits for the next.
    for (quint64 id : ids) {
        const auto found = m_listeners.find(id);
        if (found != m_listeners.end()) {
            // Called through a copy: a listener that ends its own subscription erases the stored
            // function while it runs.
            const auto frame = found->second;
            frame(now);
        }
    }
    if (m_listeners.empty())
        m_next = TaskHandle();
}

} // namespace vorlen
