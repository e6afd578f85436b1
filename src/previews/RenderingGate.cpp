#include "previews/RenderingGate.h"

#include <QObject>
#include <QCoro/QCoroSignal>

#include <algorithm>

namespace vorlen {

// One caller waiting for a slot; told on a later turn of the event loop, not
// inside the finishing render's own call.
class RenderingGate::Waiter final : public QObject {
    Q_OBJECT
signals:
    void admitted();
};

QCoro::Task<> RenderingGate::begin()
{
    if (m_active < m_slots) {
        ++m_active;
        co_return;
    }
    const auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    co_await qCoro(waiter.get(), &Waiter::admitted);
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
    const std::shared_ptr<Waiter> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(next.get(), &Waiter::admitted, Qt::QueuedConnection);
}

} // namespace vorlen

#include "RenderingGate.moc"
