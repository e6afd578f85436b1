#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>

namespace vorlen {

// Pointer button presses anywhere on the desktop, in other programs' windows
// as in this one's. Watching grabs nothing: every click still reaches the
// window it was aimed at. Off until started.
class GlobalPointerMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // Several panels watch at once: the monitor runs while any of them holds it.
    void retain()
    {
        if (m_users++ == 0)
            start();
    }
    void release()
    {
        if (m_users > 0 && --m_users == 0)
            stop();
    }

private:
    int m_users = 0;

signals:
    // A button went down at `position` (Qt's logical pixels, global), at the
    // window system's `eventTime`.
    void buttonPressed(QPoint position, std::uint32_t eventTime);
};

} // namespace vorlen
