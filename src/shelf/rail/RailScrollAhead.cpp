/*
 * Keeps the rail's heading and visible range, derives from them the cards to draw next, and books
 * one zero-delay slice at a time. A change of heading or range asks for a slice, and a slice that
 * drew something asks for another, so the chain ends at the first false answer.
 */
#include "shelf/rail/RailScrollAhead.h"

#include <algorithm>

namespace vorlen {

RailScrollAhead::RailScrollAhead(Clock& clock, std::function<bool()> slice)
    : m_clock(clock)
    , m_slice(std::move(slice))
{
}

void RailScrollAhead::noteMove(double delta)
{
    if (delta == 0)
        return;
    const int direction = delta > 0 ? 1 : -1;
    if (direction == m_direction)
        return;
    m_direction = direction;
    request();
}

void RailScrollAhead::setVisibleRange(Range visible, qsizetype count)
{
    if (visible == m_visible && count == m_count)
        return;
    m_visible = visible;
    m_count = count;
    request();
}

qsizetype RailScrollAhead::lookahead() const
{
    return std::max(minimumLookahead, m_visible.second - m_visible.first + 1);
}

RailScrollAhead::Range RailScrollAhead::aheadRange() const
{
    if (m_visible.second < m_visible.first)
        return { 0, -1 };
    // With cards 3 to 6 in view of 20, this gives 7 to 10. With card 19 in view it gives 20 to 19,
    // a first past its last, which means empty.
    if (m_direction > 0)
        return { m_visible.second + 1, std::min(m_count - 1, m_visible.second + lookahead()) };
    return { std::max<qsizetype>(0, m_visible.first - lookahead()), m_visible.first - 1 };
}

qsizetype RailScrollAhead::nearest() const
{
    return m_direction > 0 ? aheadRange().first : aheadRange().second;
}

void RailScrollAhead::request()
{
    if (m_task.isPending())
        return;
    // A zero delay runs once the events already waiting (input, paints) are done.
    m_task = m_clock.schedule(0, [this] { runSlice(); });
}

void RailScrollAhead::runSlice()
{
    if (m_slice())
        request();
}

} // namespace vorlen
