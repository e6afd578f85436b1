#include "ui/windows/SettingsWindowActivation.h"

#include "ui/controls/ShortcutRecorder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <iterator>

namespace vorlen {

namespace {

// A control that would start taking keys the user did not mean for it.
bool takesTypedKeys(const QWidget& widget)
{
    return qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget)
        || qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget)
        || qobject_cast<const ShortcutRecorder*>(&widget);
}

QWidget* firstPlainStop(QWidget& window)
{
    for (QWidget* widget = window.nextInFocusChain(); widget && widget != &window; widget = widget->nextInFocusChain()) {
        if (widget->window() == &window && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) && !takesTypedKeys(*widget))
            return widget;
    }
    return nullptr;
}

} // namespace

SettingsWindowActivation::SettingsWindowActivation(Clock& clock)
    : m_clock(clock)
{
}

QWidget* SettingsWindowActivation::findSettingsWindow()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return findSettingsWindow(std::span<QWidget* const>(windows.constData(), size_t(windows.size())));
}

QWidget* SettingsWindowActivation::findSettingsWindow(std::span<QWidget* const> windows)
{
    for (QWidget* window : windows) {
        if (window && window->objectName() == identifier())
            return window;
    }
    for (QWidget* window : windows) {
        if (window && window->isWindow()
            && window->windowTitle().contains(QLatin1String("settings"), Qt::CaseInsensitive))
            return window;
    }
    return nullptr;
}

void SettingsWindowActivation::activateSettingsWindow(QWidget& window)
{
    // Switching between a regular and an accessory application has no
    // counterpart on X11: a tray program's windows show in the task bar anyway.
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
    scheduleFirstResponderReset(window);
}

void SettingsWindowActivation::bringSettingsWindowToFront()
{
    if (QWidget* window = findSettingsWindow())
        activateSettingsWindow(*window);
    scheduleSettingsWindowActivation();
}

void SettingsWindowActivation::scheduleSettingsWindowActivation()
{
    m_activationTask = TaskHandle();
    activationAttempt(0);
}

void SettingsWindowActivation::activationAttempt(int index)
{
    if (index >= int(std::size(activationDelays))) {
        m_activationTask = TaskHandle();
        return;
    }
    m_activationTask = m_clock.schedule(activationDelays[index] / 1000.0, [this, index] {
        if (QWidget* window = findSettingsWindow())
            activateSettingsWindow(*window);
        activationAttempt(index + 1);
    });
}

void SettingsWindowActivation::scheduleFirstResponderReset(QWidget& window)
{
    m_firstResponderTask = TaskHandle();
    firstResponderAttempt(0, &window);
}

void SettingsWindowActivation::firstResponderAttempt(int index, QPointer<QWidget> window)
{
    if (index >= int(std::size(firstResponderDelays))) {
        m_firstResponderTask = TaskHandle();
        return;
    }
    m_firstResponderTask = m_clock.schedule(firstResponderDelays[index] / 1000.0, [this, index, window] {
        // Another settings window took over, or this one is gone: nothing to reset.
        if (!window || findSettingsWindow() != window.data())
            return;
        // A control that takes keys gives the keyboard up to the window's
        // first stop that does not, which a reader names and the focus ring
        // shows from the first frame; a window holding none takes that too.
        QWidget* focused = window->focusWidget();
        if (!focused || focused == window.data() || takesTypedKeys(*focused)) {
            if (QWidget* stop = firstPlainStop(*window))
                stop->setFocus(Qt::OtherFocusReason);
            else if (focused && focused != window.data())
                focused->clearFocus();
        }
        firstResponderAttempt(index + 1, window);
    });
}

} // namespace vorlen
