/*
 * Implements the real clock and the handle that cancels delayed work. Scheduling ties a one-shot
 * timer to a state shared with the handle; whichever comes first, firing or cancelling, marks that
 * state, so the work runs at most once and not after a cancellation.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace vorlen {

void TaskHandle::cancel()
{
    if (!m_state)
        return;
    if (!m_state->finished && !m_state->cancelled) {
        m_state->cancelled = true;
        if (auto hook = std::move(m_state->cancelHook))
            hook();
    }
    m_state.reset();
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Date SystemClock::now() const
{
    return Date::fromUnixSeconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

double SystemClock::uptime() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

TaskHandle SystemClock::schedule(double seconds, std::function<void()> work)
{
    auto state = std::make_shared<TaskHandle::State>();
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
        timer->moveToThread(app->thread());
    QPointer<QTimer> guard(timer);
    // The timer keeps the state alive, so a detached task still runs.
    QObject::connect(timer, &QTimer::timeout, timer, [state, timer, work = std::move(work)]() mutable {
        timer->deleteLater();
        if (state->cancelled)
            return;
        // Marked before the work runs, so work that assigns a new task to its own handle finds the
        // old one finished and cancels nothing.
        state->finished = true;
        state->cancelHook = nullptr;
        work();
    });
    state->cancelHook = [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    // Rounded up so the timer is not set short: 0.0125 s gives 13 ms, and a negative delay gives
    // 0.
    const int milliseconds = static_cast<int>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 2147483647.0));
    // The application owns every pending timer, so that a detached task that
    // a quit overtakes goes with the application rather than staying behind
    // with everything its work holds.
    if (app && QThread::currentThread() == app->thread()) {
        timer->setParent(app);
        timer->start(milliseconds);
    } else {
        // A QTimer can be started only from its own thread, and a parent must live in the same
        // thread as its child, so both steps are sent there.
        QMetaObject::invokeMethod(timer, [timer, app, milliseconds] {
            timer->setParent(app);
            timer->start(milliseconds);
        }, Qt::AutoConnection);
    }
    return TaskHandle(std::move(state));
}

} // namespace vorlen
