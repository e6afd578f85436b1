#include "panels/PanelClickMonitors.h"

#include "panels/PanelWindows.h"
#include "platform/GlobalPointerMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace vorlen {

PanelClickMonitors::PanelClickMonitors(GlobalPointerMonitor& pointer, QObject* parent)
    : QObject(parent)
    , m_pointer(pointer)
{
}

PanelClickMonitors::~PanelClickMonitors()
{
    remove();
}

void PanelClickMonitors::install(Handler handler)
{
    m_handler = std::move(handler);
    if (m_installed)
        return;
    m_installed = true;
    qApp->installEventFilter(this);
    connect(&m_pointer, &GlobalPointerMonitor::buttonPressed, this, [this](QPoint position) {
        // A press over one of our own windows is the application filter's.
        if (!panel_windows::clickableWindowAt(position) && m_handler)
            m_handler(nullptr, position);
    });
    m_pointer.retain();
}

void PanelClickMonitors::remove()
{
    if (!m_installed)
        return;
    m_installed = false;
    qApp->removeEventFilter(this);
    disconnect(&m_pointer, &GlobalPointerMonitor::buttonPressed, this, nullptr);
    m_pointer.release();
}

bool PanelClickMonitors::eventFilter(QObject* watched, QEvent* event)
{
    // One press reaches the native window first, then its widgets; the
    // window's copy is the one judged.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() && m_handler) {
        // The handler may remove the monitors; it is kept alive for this call.
        const Handler handler = m_handler;
        handler(panel_windows::widgetOf(static_cast<QWindow*>(watched)),
            static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    return false;
}

} // namespace vorlen
