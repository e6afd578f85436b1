#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vorlen {

// Lets whoever started a piece of asynchronous work stop it. The work
// registers how to stop the step it is waiting on (abort a request, ...);
// cancel() runs those once. Copies share one state. Main thread only.
class Cancellation final {
public:
    Cancellation()
        : m_state(std::make_shared<State>())
    {
    }

    bool isCancelled() const { return m_state->cancelled; }

    void cancel()
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        std::vector<std::function<void()>> stops;
        stops.swap(m_state->stops);
        for (auto& stop : stops)
            stop();
    }

    // Runs `stop` on cancellation, or at once when already cancelled.
    void onCancel(std::function<void()> stop)
    {
        if (m_state->cancelled)
            stop();
        else
            m_state->stops.push_back(std::move(stop));
    }

private:
    struct State {
        bool cancelled = false;
        std::vector<std::function<void()>> stops;
    };
    std::shared_ptr<State> m_state;
};

} // namespace vorlen
