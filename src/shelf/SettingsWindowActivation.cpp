/*
 * Finds the settings window and brings it forward in a series of delayed tries. Each try schedules
 * the next from its own callback, so a single task handle stands for the whole series.
 */
#include "shelf/SettingsWindowActivation.h"

#include <QApplication>
#include <QWidget>

#include <iterator>

namespace vorlen {

SettingsWindowActivation::SettingsWindowActivation(Clock& clock)
    : m_clock(clock)
{
}

QWidget* SettingsWindowActivation::findSettingsWindow()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == identifier())
            return window;
    }
    // A second pass, so that a window with the right object name wins over an earlier one that
    // merely has a matching title.
    for (QWidget* window : windows) {
        if (window->isWindow() && window->windowTitle().contains(QLatin1String("settings"), Qt::CaseInsensitive))
            return window;
    }
    return nullptr;
}

void SettingsWindowActivation::activateSettingsWindow(QWidget& window)
{
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

void SettingsWindowActivation::scheduleSettingsWindowActivation()
{
    tryAt(0);
}

void SettingsWindowActivation::tryAt(int index)
{
    if (index >= static_cast<int>(std::size(retryDelays))) {
        m_task = TaskHandle();
        return;
    }
    m_task = m_clock.schedule(retryDelays[index], [this, index] {
        if (QWidget* window = findSettingsWindow())
            activateSettingsWindow(*window);
        // Continues even after a window was found, so it is activated again at about 0.05, 0.2,
        // 0.5 and 1.1 seconds.
        tryAt(index + 1);
    });
}

} // namespace vorlen
