#pragma once

#include "platform/Clock.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace vorlen {

// The coroutine side of one cancellable job on the main thread. The caller
// keeps the TaskHandle that make() returns; dropping or replacing it cancels
// the job, which checks isCancelled() between its steps. Every wait of the
// job (a sleep, a yield) ends at once when the job is cancelled: a dropped
// job never stays parked in a queue the event loop may not turn again, where
// its frame would keep whatever it holds for the rest of the run.
class TaskContext final {
public:
    class Sleep;
    class Yield;

    static std::pair<TaskHandle, TaskContext> make();

    bool isCancelled() const { return m_state->cancelled; }
    // The job is over: its handle no longer reads as pending.
    void finish() const;

    // Resumes after `seconds` on `clock`, or at once when the job is cancelled.
    [[nodiscard]] Sleep sleep(Clock& clock, double seconds) const;
    // Resumes from the event loop, so work queued on the main thread runs
    // first, or at once when the job is cancelled.
    [[nodiscard]] Yield yieldToEventLoop() const;

private:
    explicit TaskContext(std::shared_ptr<TaskHandle::State> state)
        : m_state(std::move(state))
    {
    }

    std::shared_ptr<TaskHandle::State> m_state;
};

class TaskContext::Sleep final {
public:
    Sleep(Clock& clock, double seconds, std::shared_ptr<TaskHandle::State> state)
        : m_clock(clock)
        , m_seconds(seconds)
        , m_state(std::move(state))
    {
    }

    bool await_ready() const noexcept { return m_state->cancelled || m_state->finished; }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() noexcept;

private:
    Clock& m_clock;
    double m_seconds;
    std::shared_ptr<TaskHandle::State> m_state;
    TaskHandle m_timer;
};

class TaskContext::Yield final {
public:
    explicit Yield(std::shared_ptr<TaskHandle::State> state)
        : m_state(std::move(state))
    {
    }

    bool await_ready() const noexcept { return m_state->cancelled || m_state->finished; }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() noexcept;

private:
    std::shared_ptr<TaskHandle::State> m_state;
};

// Resumes from the event loop, so work queued on the main thread runs first.
// Only for a coroutine that no handle cancels; a job's own waits use
// TaskContext::yieldToEventLoop().
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const noexcept { }
};

// Marks a job finished when the coroutine that runs it ends, on every path.
class TaskFinisher final {
public:
    explicit TaskFinisher(TaskContext context)
        : m_context(std::move(context))
    {
    }
    TaskFinisher(const TaskFinisher&) = delete;
    TaskFinisher& operator=(const TaskFinisher&) = delete;
    ~TaskFinisher() { m_context.finish(); }

private:
    TaskContext m_context;
};

} // namespace vorlen
