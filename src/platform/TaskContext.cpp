/*
 * Implements the waits of a cancellable coroutine job. The handle and the context share one state;
 * a suspended wait leaves its resume function there as the cancel hook, and clears it on waking.
 */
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

namespace {

// Whichever comes first, the wait's own end or a cancel, resumes the job; the
// other finds the flag set and does nothing (the frame may be gone by then).
std::function<void()> resumeOnceOnEndOrCancel(TaskHandle::State& state, std::coroutine_handle<> coroutine)
{
    auto resumed = std::make_shared<bool>(false);
    auto resume = [coroutine, resumed] {
        if (*resumed)
            return;
        *resumed = true;
        // The flag is set before this call because the coroutine may run to its end here and
        // destroy its frame.
        coroutine.resume();
    };
    state.cancelHook = resume;
    return resume;
}

} // namespace

TaskContext::Sleep TaskContext::sleep(Clock& clock, double seconds) const
{
    return Sleep(clock, seconds, m_state);
}

TaskContext::Yield TaskContext::yieldToEventLoop() const
{
    return Yield(m_state);
}

void TaskContext::Sleep::await_suspend(std::coroutine_handle<> coroutine)
{
    m_timer = m_clock.schedule(m_seconds, resumeOnceOnEndOrCancel(*m_state, coroutine));
}

void TaskContext::Sleep::await_resume() noexcept
{
    // Clears the hook so that a later cancel cannot resume a wait that is over. The timer is
    // cancelled because a cancel may have woken the job before it fired.
    if (m_state)
        m_state->cancelHook = nullptr;
    m_timer.cancel();
}

void TaskContext::Yield::await_suspend(std::coroutine_handle<> coroutine)
{
    // The queued call cannot be withdrawn: after a cancel it still arrives, and the shared flag
    // turns it into nothing.
    QMetaObject::invokeMethod(QCoreApplication::instance(), resumeOnceOnEndOrCancel(*m_state, coroutine), Qt::QueuedConnection);
}

void TaskContext::Yield::await_resume() noexcept
{
    m_state->cancelHook = nullptr;
}

void YieldToEventLoop::await_suspend(std::coroutine_handle<> coroutine)
{
    // No hook is registered, so this queued call is the only thing that resumes the coroutine.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [coroutine] { coroutine.resume(); }, Qt::QueuedConnection);
}

} // namespace vorlen
