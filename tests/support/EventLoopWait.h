#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace vorlen::test {

// Runs the event loop (sleeping between events) until `done`, checked every
// `pollMs`, or the time-out; true when done. Unlike QTest::qWaitFor it never
// busy-waits, so a benchmark measuring idle CPU can use it too.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000, int pollMs = 10)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(pollMs);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace vorlen::test
