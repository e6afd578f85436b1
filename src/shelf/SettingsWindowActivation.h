#pragma once

#include "platform/Clock.h"

#include <QString>

class QWidget;

namespace vorlen {

// Bringing the settings window forward from the shelf. The window may not
// exist yet when the button is clicked (the application makes it on
// request), and a window manager may refuse to raise a window while the
// shelf's own window is still leaving, so the search and the activation are
// tried again a few times after short delays.
class SettingsWindowActivation final {
public:
    explicit SettingsWindowActivation(Clock& clock);

    // The object name the settings window carries.
    static QString identifier() { return QStringLiteral("com.kelmora.Vorlen.settings"); }
    // Among the application's windows: the one named by the identifier,
    // else one whose title mentions settings.
    static QWidget* findSettingsWindow();
    static void activateSettingsWindow(QWidget& window);

    // Cancels a pending series and starts a new one.
    void scheduleSettingsWindowActivation();
    bool isPending() const { return m_task.isPending(); }

    // Seconds after the previous try, one entry per retry.
    static constexpr double retryDelays[] = { 0.05, 0.15, 0.3, 0.6 };

private:
    void tryAt(int index);

    Clock& m_clock;
    TaskHandle m_task;
};

} // namespace vorlen
