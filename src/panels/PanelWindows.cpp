/*
 * Finds and judges this program's top-level widgets by scanning QApplication's list or climbing
 * from one window to its parent. Nothing is cached, so an answer holds only for the moment of the
 * call.
 */
#include "panels/PanelWindows.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>

namespace vorlen::panel_windows {

QWidget* widgetOf(QWindow* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

bool reaches(const QWidget* window, const QWidget* panel)
{
    if (!window || !panel)
        return false;
    // The 64-step cap ends the walk even if transient parents form a loop.
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == panel)
            return true;
        // A widget parent is lifted to its top-level window, so a menu owned by a button inside
        // the panel matches the panel on the next round.
        const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        if (!parent && window->windowHandle() && window->windowHandle()->transientParent())
            parent = widgetOf(window->windowHandle()->transientParent());
        window = parent;
    }
    return false;
}

bool isSettingsWindow(const QWidget* window)
{
    return window && window->windowTitle().contains(QStringLiteral("settings"), Qt::CaseInsensitive);
}

bool isTransientHelperWindow(const QWidget* window)
{
    if (!window)
        return false;
    const Qt::WindowType type = window->windowType();
    // Compared whole because Qt::Tool contains the bits of Qt::Popup: a bit test would take tool
    // windows for popups.
    return type == Qt::Popup || type == Qt::ToolTip || qobject_cast<const QDialog*>(window) != nullptr;
}

QWidget* clickableWindowAt(QPoint globalPoint)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->testAttribute(Qt::WA_TransparentForMouseEvents)
            || widget->windowFlags().testFlag(Qt::WindowTransparentForInput))
            continue;
        if (widget->frameGeometry().contains(globalPoint))
            return widget;
    }
    return nullptr;
}

} // namespace vorlen::panel_windows
