/*
 * Holds a flag true for a fixed time after the latest begin(), each call replacing the timed task
 * before it.
 */
#include "shelf/rail/RailKeyboardWindow.h"

namespace vorlen {

void RailKeyboardWindow::begin()
{
    m_isOpen = true;
    m_task = m_clock.schedule(duration, [this] {
        m_isOpen = false;
        m_task = TaskHandle();
    });
}

void RailKeyboardWindow::end()
{
    m_task = TaskHandle();
    m_isOpen = false;
}

} // namespace vorlen
