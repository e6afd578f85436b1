#pragma once

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace vorlen {

// Admits a fixed number of holders at once; later callers wait and are admitted
// in order of arrival, each taking over the slot of a holder that leaves (the
// count of holders does not drop and rise again in between). GUI thread only.
class RenderingGate final {
public:
    explicit RenderingGate(int capacity)
        : m_slots(capacity)
    {
    }
    RenderingGate(const RenderingGate&) = delete;
    RenderingGate& operator=(const RenderingGate&) = delete;

    // Returns holding a slot.
    QCoro::Task<> begin();
    // Gives the slot back: to the earliest waiter when there is one.
    void end();

    int activeCount() const { return m_active; }
    qsizetype waitingCount() const { return qsizetype(m_waiters.size()); }

    // Holds a slot for its lifetime.
    class Slot final {
    public:
        explicit Slot(RenderingGate& gate)
            : m_gate(&gate)
        {
        }
        Slot(Slot&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
        {
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot()
        {
            if (m_gate)
                m_gate->end();
        }

    private:
        RenderingGate* m_gate;
    };
    QCoro::Task<Slot> acquire();

private:
    class Waiter;

    int m_slots;
    int m_active = 0;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace vorlen
