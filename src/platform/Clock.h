#pragma once

#include "platform/Date.h"

#include <functional>
#include <memory>

namespace vorlen {

// A pending piece of delayed work. Dropping the handle, or assigning a newer
// task to it, cancels the pending one: "a newer request cancels the pending task".
class TaskHandle final {
public:
    struct State {
        bool cancelled = false;
        bool finished = false;
        std::function<void()> cancelHook;
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    TaskHandle(TaskHandle&& other) noexcept
        : m_state(std::move(other.m_state))
    {
    }
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~TaskHandle() { cancel(); }

    // True while the work is scheduled and neither ran nor was cancelled.
    bool isPending() const { return m_state && !m_state->cancelled && !m_state->finished; }
    void cancel();
    // Forget the task without cancelling it (it runs on its own).
    void detach() { m_state.reset(); }

private:
    std::shared_ptr<State> m_state;
};

// Time as the program sees it: the wall clock for dates that are stored, a
// continuous clock for durations, and timers that run on the main thread.
// Tests use a manual clock that they advance by hand, so no test sleeps.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Date now() const = 0;
    // Seconds on a clock that never jumps (not the wall clock).
    virtual double uptime() const = 0;
    // Runs `work` once, on the thread that owns the event loop, after `seconds`.
    [[nodiscard]] virtual TaskHandle schedule(double seconds, std::function<void()> work) = 0;

    // The process-wide real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
    TaskHandle schedule(double seconds, std::function<void()> work) override;
};

} // namespace vorlen
