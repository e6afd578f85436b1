#pragma once

#include "platform/Clock.h"

#include <vector>

namespace vorlen::test {

// A clock that moves only when the test says so. advance() runs due work in
// time order, with now() set to each task's due time while it runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date { 800000000.0 })
        : m_now(start)
    {
    }

    Date now() const override { return m_now; }
    double uptime() const override { return m_uptime; }
    TaskHandle schedule(double seconds, std::function<void()> work) override;

    void advance(double seconds);
    void setNow(Date date) { m_now = date; }
    // Number of tasks still waiting.
    int pendingCount() const;
    // Runs the first task due now, if any: a test can look at the state
    // between two tasks that advance() would run in one go.
    bool runOneDueTask();

private:
    bool runNextUntil(double target);

    struct Entry {
        double due;
        quint64 sequence;
        std::shared_ptr<TaskHandle::State> state;
        std::function<void()> work;
    };
    Date m_now;
    double m_uptime = 1000.0;
    quint64 m_sequence = 0;
    std::vector<Entry> m_entries;
};

} // namespace vorlen::test
