#include "previews/RenderingGate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace vorlen {

// Lives in the waiting coroutine's frame, so that a frame destroyed while it
// waits takes itself out of the queue (or passes on a slot it was handed).
class RenderingGate::Awaiter final {
public:
    explicit Awaiter(RenderingGate& gate)
        : m_gate(gate)
    {
    }
    Awaiter(Awaiter&& other) noexcept
        : m_gate(other.m_gate)
        , m_waiter(std::move(other.m_waiter))
    {
    }
    Awaiter& operator=(Awaiter&&) = delete;
    ~Awaiter()
    {
        if (!m_waiter || m_waiter->resumed)
            return;
        m_waiter->gone = true;
        if (m_waiter->granted) {
            m_gate.end();
            return;
        }
        auto& waiters = m_gate.m_waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), m_waiter), waiters.end());
    }

    bool await_ready()
    {
        if (m_gate.m_active < m_gate.m_slots) {
            ++m_gate.m_active;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiter = std::make_shared<Waiter>();
        m_waiter->handle = handle;
        m_gate.m_waiters.push_back(m_waiter);
    }
    void await_resume() { }

private:
    RenderingGate& m_gate;
    std::shared_ptr<Waiter> m_waiter;
};

QCoro::Task<> RenderingGate::begin()
{
    co_await Awaiter(*this);
}

QCoro::Task<RenderingGate::Slot> RenderingGate::acquire()
{
    co_await begin();
    co_return Slot(*this);
}

void RenderingGate::end()
{
    if (m_waiters.empty()) {
        m_active = std::max(0, m_active - 1);
        return;
    }
    std::shared_ptr<Waiter> next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    // The waiter resumes on a later turn of the event loop, not inside the
    // finishing render's own call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] {
        if (next->gone)
            return;
        next->resumed = true;
        next->handle.resume();
    }, Qt::QueuedConnection);
}

} // namespace vorlen
