#include "platform/TaskContext.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vorlen {

std::pair<TaskHandle, TaskContext> TaskContext::make()
{
    auto state = std::make_shared<TaskHandle::State>();
    return { TaskHandle(state), TaskContext(state) };
}

void TaskContext::finish() const
{
    m_state->finished = true;
    m_state->cancelHook = nullptr;
}

TaskContext::Sleep TaskContext::sleep(Clock& clock, double seconds) const
{
    return Sleep(clock, seconds, m_state);
}

void TaskContext::Sleep::await_suspend(std::coroutine_handle<> coroutine)
{
    // Whichever comes first, the clock or a cancel, resumes; the other finds
    // the flag set and does nothing.
    auto resumed = std::make_shared<bool>(false);
    auto resume = [coroutine, resumed] {
        if (*resumed)
            return;
        *resumed = true;
        coroutine.resume();
    };
    m_state->cancelHook = resume;
    m_timer = m_clock.schedule(m_seconds, resume);
}

void TaskContext::Sleep::await_resume() noexcept
{
    if (m_state)
        m_state->cancelHook = nullptr;
    m_timer.cancel();
}

void YieldToEventLoop::await_suspend(std::coroutine_handle<> coroutine)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [coroutine] { coroutine.resume(); }, Qt::QueuedConnection);
}

} // namespace vorlen
