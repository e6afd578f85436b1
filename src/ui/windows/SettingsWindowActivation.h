#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <span>

namespace vorlen {

// Bringing the settings window to the front, for every caller that opens it
// (the tray menu, the shelf header's button, the onboarding, the General
// page's shelf-size preview). The window may not exist yet when the request
// comes (the application makes it on request), and a window manager may
// refuse to raise a window while another of ours is still leaving, so the
// search and the activation are tried again after short delays. While it
// opens, no control that takes keys keeps the keyboard focus: a shortcut
// recorder or a text field would otherwise start taking keys the user did
// not mean for it. The keyboard rests on the window's first other stop.
class SettingsWindowActivation final {
public:
    explicit SettingsWindowActivation(Clock& clock);

    // The object name the settings window carries.
    static QString identifier() { return QStringLiteral("com.kelmora.Vorlen.settings"); }
    // Among the application's windows: the one named by the identifier,
    // else one whose title mentions settings.
    static QWidget* findSettingsWindow();
    static QWidget* findSettingsWindow(std::span<QWidget* const> windows);

    // Restores, shows, raises and activates the window, then starts the focus reset.
    void activateSettingsWindow(QWidget& window);
    // Activates the window if there is one, and tries again later either way.
    void bringSettingsWindowToFront();
    // Cancels a pending series and starts a new one.
    void scheduleSettingsWindowActivation();
    void scheduleFirstResponderReset(QWidget& window);

    bool isPending() const { return m_activationTask.isPending(); }
    bool isResettingFocus() const { return m_firstResponderTask.isPending(); }

    // Milliseconds after the previous try; 0 is a single turn of the event loop.
    static constexpr int activationDelays[] = { 0, 40, 120, 260, 480 };
    static constexpr int firstResponderDelays[] = { 0, 30, 90, 180, 320 };

private:
    void activationAttempt(int index);
    void firstResponderAttempt(int index, QPointer<QWidget> window);

    Clock& m_clock;
    TaskHandle m_activationTask;
    TaskHandle m_firstResponderTask;
};

} // namespace vorlen
